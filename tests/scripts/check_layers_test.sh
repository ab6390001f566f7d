#!/usr/bin/env bash
# scripts/check-layers passes on the real tree and refuses each kind of planted violation.
set -euo pipefail
check=$1/scripts/check-layers
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$check" "$1/src"

# A small tree that passes: own folder, lower layers, server.hpp, leaf packages, the assembly.
plant() {
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/clientserver/"{frame,settings,installs,relay} "$tmp/src/base"
  echo '#include "base/error.hpp"' >"$tmp/src/clientserver/frame/db.hpp"
  printf '#include "clientserver/frame/db.hpp"\n' >"$tmp/src/clientserver/frame/db.cpp"
  printf '#include "clientserver/frame/db.hpp"\n' >"$tmp/src/clientserver/server.hpp"
  printf '#include "clientserver/server.hpp"\n' >"$tmp/src/clientserver/server.cpp"
  printf '#include "clientserver/server.hpp"\n#include "clientserver/frame/db.hpp"\n' \
    >"$tmp/src/clientserver/settings/store.hpp"
  printf '#include "clientserver/settings/store.hpp"\n' >"$tmp/src/clientserver/installs/a.cpp"
  printf '#include "clientserver/settings/store.hpp"\n' >"$tmp/src/clientserver/relay/b.cpp"
  printf '#include "clientserver/relay/b.hpp"\n#include "clientserver/settings/store.hpp"\n' \
    >"$tmp/src/clientserver/routes.cpp"
  printf '#include "clientserver/routes.hpp"\n#include "clientserver/relay/b.hpp"\n' \
    >"$tmp/src/clientserver/assemble.cpp"
  echo '#include <string>' >"$tmp/src/base/error.hpp"
}

plant
"$check" "$tmp/src"

# Each planted include must be refused with a line that names the file and the include.
expect_refusal() {
  local file=$1 include=$2 want=$3
  plant
  mkdir -p "$(dirname "$tmp/src/$file")"
  echo "#include \"$include\"" >>"$tmp/src/$file"
  if out=$("$check" "$tmp/src" 2>&1); then
    echo "not refused: $file including $include" >&2
    exit 1
  fi
  if ! grep -qF -- "$want" <<<"$out"; then
    echo "unexpected message for $file including $include: $out" >&2
    exit 1
  fi
}

expect_refusal clientserver/frame/db.cpp clientserver/server.hpp \
  "frame/db.cpp:2: includes clientserver/server.hpp (layer 2) from layer 1"
expect_refusal clientserver/server.hpp clientserver/settings/store.hpp \
  "server.hpp:2: includes clientserver/settings/store.hpp (layer 3) from layer 2"
expect_refusal clientserver/settings/store.hpp clientserver/routes.hpp \
  "includes clientserver/routes.hpp (layer 10) from layer 3"
# server.cpp sits in its header's layer: the assembly above it has a file of its own.
expect_refusal clientserver/server.cpp clientserver/settings/store.hpp \
  "server.cpp:2: includes clientserver/settings/store.hpp (layer 3) from layer 2"
expect_refusal clientserver/installs/a.cpp clientserver/assemble.cpp \
  "includes clientserver/assemble.cpp (layer 10) from layer 8"
expect_refusal clientserver/service.cpp base/error.hpp "file service.cpp is not in the layer table"
expect_refusal clientserver/installs/a.cpp clientserver/relay/b.hpp \
  "installs/a.cpp:2: includes clientserver/relay/b.hpp (layer 8) from layer 8"
expect_refusal base/error.hpp clientserver/frame/db.hpp "a leaf package includes clientserver"
expect_refusal clientserver/frame/db.cpp clientserver/misc/x.hpp "which is in no layer"
expect_refusal clientserver/misc/x.cpp base/error.hpp "folder misc/ is not in the layer table"
echo "check-layers: all cases behave"
