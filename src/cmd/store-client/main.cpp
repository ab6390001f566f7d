#include "clientcmd/clientcmd.hpp"

int main() {
  return clientcmd::Execute();
}
