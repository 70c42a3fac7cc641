#!/usr/bin/env bash
# The Cockpit page in a real browser, through the real login page and the
# shell's privilege dialog, against cockpit-ws started by hand on 127.0.0.1.
# With KV_AXE naming axe-core's axe.min.js (from the npm registry, as .ci/run
# installs it), axe-core checks the page too; without, that step is skipped
# with the reason.
#
#   run_browser_test.sh --stage SOURCE_DIR BUILD_DIR OUT_DIR
#       builds and installs the tree itself (BUILD_DIR is configured with the
#       sample and the page) and lays it over /usr
#   run_browser_test.sh --installed SOURCE_DIR OUT_DIR
#       the installed packages (the autopkgtest)
#
# cockpit-ws runs in private mount and process namespaces, where the sample
# is switched on as its README.Debian says: an empty folder lies over /opt,
# with the link to the sample's state folder /var/lib/kvinkjetopt/kx100/inf,
# over which a folder with copies of the sample's files lies (made in a
# writable overlay of /var/lib, whose changes stay in the test's folder,
# where the package is not installed); a second model (ka200: a command of
# the same program, the sample's function list, no rc file at first) lies
# beside it in /opt, and an empty /var/tmp over the machine's; /usr is an
# overlay of the second command's link (and, with --stage, the installed
# tree) over the real one. The machine's own settings are never written. A
# user is created for
# the login, in group sudo, and removed afterwards with every process it
# had. Exits 77 (skipped, with the reason) where root, the namespaces, the
# browser or Cockpit are not to be had. OUT_DIR receives the screenshots and
# the timings.
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }

if [[ ${1:-} == --inner ]]; then
  # In the new namespaces (pid 1): lay the test's folders over the real ones,
  # then serve as Debian's cockpit-wsinstance-http.service does.
  shift
  scratch=$1 stage=$2 port=$3 out=$4
  mount -t overlay kv-stage -o "lowerdir=$scratch/usr-extra${stage:+:$stage/usr}:/usr" /usr
  state=/var/lib/kvinkjetopt/kx100/inf
  if [[ ! -d $state ]]; then
    mount -t overlay kv-var-lib \
      -o "lowerdir=/var/lib,upperdir=$scratch/var-lib/upper,workdir=$scratch/var-lib/work" /var/lib
    mkdir -p "$state"
  fi
  mount --bind "$scratch/state" "$state"
  mount --bind "$scratch/opt" /opt
  mkdir -p /opt/kestova/Printers && ln -sT /var/lib/kvinkjetopt/kx100 /opt/kestova/Printers/kx100
  mount --bind "$scratch/var-tmp" /var/tmp
  setpriv --reuid=cockpit-wsinstance --regid=cockpit-wsinstance --init-groups \
    /usr/lib/cockpit/cockpit-ws --no-tls --address 127.0.0.1 --port "$port" >>"$out/cockpit-ws.log" 2>&1 &
  wait
  exit
fi

mode=${1:-}
case $mode in
  --stage) (($# == 4)) || { echo "usage: $0 --stage SOURCE_DIR BUILD_DIR OUT_DIR" >&2; exit 2; }
           source_dir=$(realpath "$2") build_dir=$3 out_dir=$4 ;;
  --installed) (($# == 3)) || { echo "usage: $0 --installed SOURCE_DIR OUT_DIR" >&2; exit 2; }
               source_dir=$(realpath "$2") out_dir=$3 ;;
  *) echo "usage: $0 --stage SOURCE_DIR BUILD_DIR OUT_DIR | --installed SOURCE_DIR OUT_DIR" >&2; exit 2 ;;
esac

((EUID == 0)) || skip "needs root (a user to create, namespaces, cockpit-ws's own user)"
[[ -x /usr/lib/cockpit/cockpit-ws ]] || skip "cockpit-ws is not installed"
[[ -x /usr/lib/cockpit/cockpit-session ]] || skip "cockpit-ws's session helper is not installed"
command -v sudo >/dev/null || skip "sudo is not installed"
command -v chromium >/dev/null || skip "chromium is not installed"
command -v chromedriver >/dev/null || skip "chromium-driver is not installed"
/usr/bin/python3 -c 'import selenium' 2>/dev/null || skip "python3-selenium is not installed"
id cockpit-wsinstance >/dev/null 2>&1 || skip "no user cockpit-wsinstance (cockpit-ws)"
unshare --mount --pid --fork true 2>/dev/null || skip "cannot make private mount and process namespaces"

mkdir -p "$out_dir"
out_dir=$(realpath "$out_dir")
: >"$out_dir/cockpit-ws.log"
scratch=$(mktemp -d /tmp/kvcockpit-test.XXXXXX)
chmod 0755 "$scratch"
user=kvcockpit$$
ns_pid='' ns_init=''
cleanup() {
  # Ending the namespaces' first process ends every process in them (the
  # login's bridge and the dbus-daemon it leaves behind included), and then
  # unshare, which waits for it.
  if [[ -n $ns_init ]]; then
    kill -KILL "$ns_init" 2>/dev/null || true
  fi
  if [[ -n $ns_pid ]]; then
    wait "$ns_pid" 2>/dev/null || true
  fi
  if id "$user" >/dev/null 2>&1; then
    # Any process of the user outside the namespaces, one by one by id.
    for pid in $(pgrep -u "$user" || true); do kill -KILL "$pid" 2>/dev/null || true; done
    userdel -r "$user" 2>/dev/null || userdel "$user" || echo "run_browser_test.sh: cannot remove user $user" >&2
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap "exit 1" INT TERM

stage=
if [[ $mode == --stage ]]; then
  # An install tree of its own: the sample's command and the page, at /usr.
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKV_BUILD_TESTS=OFF -DKV_INSTALL_SAMPLE=ON -DKV_MODELS=kx100 -DKV_INSTALL_COCKPIT=ON >/dev/null
  cmake --build "$build_dir" -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" >/dev/null
  stage=$scratch/stage
  DESTDIR=$stage cmake --install "$build_dir" --prefix /usr >/dev/null
else
  # The package as installed: its relations, and every file the page loads.
  fail() { echo "FAIL: $*" >&2; exit 1; }
  version=$(dpkg-query -W -f '${Version}' kvinkjetopt) || fail "kvinkjetopt is not installed"
  fields=$(dpkg-query -W -f '${Architecture}|${Depends}' cockpit-kvinkjetopt) ||
    fail "cockpit-kvinkjetopt is not installed"
  [[ $fields == "all|cockpit-bridge (>= 287), kvinkjetopt (>= $version)" ]] ||
    fail "cockpit-kvinkjetopt: Architecture|Depends is '$fields'"
  page=/usr/share/cockpit/kvinkjetopt
  for name in manifest.json index.html \
              $(grep -ohE '(src|href)="[^"/.][^"]*"|from "\./[^"]*"' "$page"/index.html "$page"/*.js |
                sed -E 's/^(src|href)="//; s/^from "\.\///; s/"$//' | sort -u); do
    dpkg -S "$page/$name" >/dev/null 2>&1 || fail "the page loads $name, which cockpit-kvinkjetopt lacks"
  done
  echo "ok: cockpit-kvinkjetopt depends on cockpit-bridge and this kvinkjetopt, and holds every file its page loads"
fi

# The folders laid over the real ones: the sample's two files as its state,
# /opt with the second model's function list, its command's link, an empty
# /var/tmp, and a folder for other queues' rc files (at the same path inside
# and out).
mkdir -p "$scratch/state" "$scratch/opt/kestova/Printers/ka200/inf" "$scratch/var-lib/upper" \
  "$scratch/var-lib/work" "$scratch/var-tmp" "$scratch/queues" "$scratch/usr-extra/bin"
cp "$source_dir/sample/kx100/kvkx100func" "$source_dir/sample/kx100/kvkx100rc" "$scratch/state/"
cp "$source_dir/sample/kx100/kvkx100func" "$scratch/opt/kestova/Printers/ka200/inf/kvka200func"
ln -s ../libexec/kvinkjetopt/kvinkjetopt "$scratch/usr-extra/bin/kvinkjetopt_ka200"
chmod -R a+rX "$scratch/state" "$scratch/opt" "$scratch/queues" "$scratch/usr-extra"
if ! unshare --mount bash -c "mount -t overlay kv-probe \
       -o lowerdir=$scratch/usr-extra${stage:+:$stage/usr}:/usr /usr" 2>/dev/null; then
  skip "cannot lay the test's commands over /usr (overlay mounts)"
fi
chmod 1777 "$scratch/var-tmp"
if [[ ! -d /var/lib/kvinkjetopt/kx100/inf ]] &&
  ! unshare --mount bash -c "mount -t overlay kv-probe \
      -o lowerdir=/var/lib,upperdir=$scratch/var-lib/upper,workdir=$scratch/var-lib/work /var/lib" 2>/dev/null; then
  skip "cannot lay a writable overlay over /var/lib for the sample's state folder"
fi

password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
useradd --create-home --groups sudo --shell /bin/bash "$user"
echo "$user:$password" | chpasswd

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
unshare --mount --pid --fork --mount-proc --kill-child --propagation private 2>>"$out_dir/cockpit-ws.log" -- \
  "$0" --inner "$scratch" "$stage" "$port" "$out_dir" &
ns_pid=$!
for _ in $(seq 50); do
  ns_init=$(cat "/proc/$ns_pid/task/$ns_pid/children" 2>/dev/null) && [[ -n $ns_init ]] && break
  sleep 0.1
done
ns_init=${ns_init%% *}
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "FAIL: cockpit-ws did not start" >&2; exit 1; }

# The namespaces' first process, as seen from here: the test runs the tool
# in there for the bytes it expects.
KV_URL="http://127.0.0.1:$port" KV_USER=$user KV_PASSWORD=$password KV_NS_PID=$ns_init \
KV_SCRATCH=$scratch KV_OUT=$out_dir KV_AXE=${KV_AXE:+$(realpath "$KV_AXE")} \
  /usr/bin/python3 "${KV_TEST_SCRIPT:-$(dirname "$0")/browser_test.py}"
