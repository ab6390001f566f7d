#include "httpclient/errors.hpp"

#include <string>

namespace httpclient {

base::Error newResponseTooLargeError(int64_t limit) {
  return base::Error::WithDetail(base::ErrorKind::TooLarge,
                                 "response exceeds " + std::to_string(limit) + " bytes",
                                 responseTooLargeError{limit});
}

bool IsResponseTooLarge(const base::Error& err) {
  return err.As<responseTooLargeError>() != nullptr;
}

}  // namespace httpclient
