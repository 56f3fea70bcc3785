#!/usr/bin/env bash
# Sets up the machine, builds Corvel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

if [ -x build/default/Corvel/corvel ]; then
  exec build/default/Corvel/corvel "$@"
fi
echo "Corvel: le cœur est construit ; la fenêtre de l'application arrive dans une prochaine version."
