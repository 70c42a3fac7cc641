#!/usr/bin/env bash
# End-to-end test of the example filter behind Debian's real LPRng lpd, with
# the test-root build of the tool (its fixed roots lie in the build tree) or
# the installed one.
#
#   test_lprng.sh [--install] [BUILD_DIR]     (default BUILD_DIR: build/default)
#   test_lprng.sh [--install] --installed
#
# --installed runs the installed kvinkjetopt_kx100 (the packages kvinkjetopt
# and kvinkjetopt-sample) at its real fixed paths, in a private mount
# namespace where empty folders lie over /opt, over the sample's state
# folder /var/lib/kvinkjetopt/kx100/inf and over /var/tmp, and the sample is
# switched on there as its README.Debian says, so the installed files, the
# machine's /opt and its markers stay as they were.
#
# Needs root: lpd, and a private mount namespace where the test's own lpd.conf
# is bind-mounted over /etc/lprng/lpd.conf, the only place lprng reads it
# from (plus a process namespace, so that nothing started there outlives the
# test). That lpd listens on a free port of 127.0.0.1 only, with its own lock
# file and no unix socket, so it never meets a system lpd. Two queues of the
# model: kx100photo with its own rc file (--rc= in its printcap entry), kx100
# without one (the marker, then the default rc file).
#
# --install installs lprng (daemon start preseeded off) where it is missing.
# The test skips, with a line saying why and status 0, where lprng is missing
# and cannot be installed, where installing it would remove a package (such
# as cups-bsd), or where it does not run as root.
set -euo pipefail
# lpd's user reads the files made here.
umask 022

here=$(cd "$(dirname "$0")" && pwd)
model=kx100
wait_seconds=30

say() { printf 'lprng test: %s\n' "$*"; }
skip() { say "SKIP: $*"; exit 0; }
fail() { say "FAIL: $*" >&2; exit 1; }

# ---------------------------------------------------------------------------
# Inside the namespace: lpd, the jobs and the checks.
# ---------------------------------------------------------------------------

lpd_pid=

# Every process of this namespace but the time limit, this shell and the
# subshell that runs this: lpd and its workers, which start sessions of their
# own. Builtins only, so that the scan forks nothing that it would then find.
namespace_pids() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [[ $pid != "$PPID" && $pid != "$$" && $pid != "$BASHPID" ]] || continue
    [[ $dir/ns/mnt -ef /proc/$$/ns/mnt ]] && echo "$pid"
  done
  return 0
}

# True while process $1 runs (a zombie has ended).
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# Stops lpd by its id, then waits (bounded) for its workers to end, so that
# only the time limit and this shell are left in the namespace. What does
# not stop in time is killed by its id and fails the test.
stop_lpd() {
  local i pids=
  if [[ -n $lpd_pid ]]; then
    kill -TERM "$lpd_pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      running "$lpd_pid" || break
      sleep 0.1
    done
    running "$lpd_pid" && pids=$lpd_pid
    kill -KILL "$lpd_pid" 2>/dev/null || true
    wait "$lpd_pid" 2>/dev/null || true
    lpd_pid=
  fi
  for ((i = 0; i < 50; i++)); do
    [[ -n $(namespace_pids) ]] || break
    sleep 0.1
  done
  pids+=" $(namespace_pids)"
  pids=${pids//$'\n'/ }
  [[ -n ${pids// /} ]] || return 0
  say "lpd did not stop within 10 s or left processes behind; killed: $pids" >&2
  # shellcheck disable=SC2086  # one id a word
  kill -KILL $pids 2>/dev/null || true
  echo "$pids" >"$work/leftover"
}

# The block of job $2's output on queue $1: from the filter's last
# "%% kvinkjet settings" line before the job's token line up to that line.
job_block() {
  awk -v token="kvjob-$2" '
    $0 == "%% kvinkjet settings" { block = "" }
    { block = block $0 "\n" }
    $0 == token { printf "%s", block; found = 1; exit }
    END { exit !found }' "$work/out/$1"
}

show_queue() {
  say "--- lpq -P $1:" >&2
  lpq -P "$1@127.0.0.1%$port" >&2 2>&1 || true
  # lpd's status of the queue, with the filter's standard error in it.
  say "--- status of $1 (the filter's messages are its 'filter msg' lines):" >&2
  tail -n 15 "$work/spool/$1/status.pr" >&2 || true
}

# Sends job $2 (one line, its token) to queue $1.
print_job() {
  printf 'kvjob-%s\n' "$2" | lpr -P "$1@127.0.0.1%$port" ||
    fail "lpr refused job $2 for queue $1"
}

# Waits for job $2 on queue $1, then checks that its settings came from rc
# file $3 and hold every KEY=VALUE that follows; the job's bytes must follow
# the block unchanged.
expect_job() {
  local queue=$1 job=$2 rcfile=$3 block i want
  shift 3
  for ((i = 0; i < wait_seconds * 10; i++)); do
    block=$(job_block "$queue" "$job") && break
    sleep 0.1
  done
  if [[ -z ${block:-} ]]; then
    show_queue "$queue"
    say "--- output of $queue:" >&2
    tail -n 30 "$work/out/$queue" >&2 || true
    fail "job $job on queue $queue not printed within $wait_seconds s"
  fi
  for want in "rcfile: $rcfile" "$@"; do
    if ! grep -qxF -- "%% $want" <<<"$block"; then
      say "--- job $job on queue $queue printed:" >&2
      printf '%s\n' "$block" >&2
      show_queue "$queue"
      fail "job $job on queue $queue: no line '%% $want' in front of the job"
    fi
  done
  [[ $(tail -n 2 <<<"$block") == $'%% end settings\nkvjob-'"$job" ]] ||
    fail "job $job on queue $queue: the job's bytes do not follow the settings"
  say "ok: job $job on $queue printed with $* from $rcfile"
}

# Runs the tool under its installed name (the name decides the model), in
# the folder of the photo queue's rc file.
tool() {
  (cd "$work/rc" && exec -a "kvinkjetopt_$model" "$tool_bin" "$@") ||
    fail "kvinkjetopt_$model $* exited with $?"
  if [[ $root != "$test_root" ]]; then
    # The filter reads a copy of the test root: bring it the new marker.
    cp "$test_root/var/tmp/lprng_${model}_rcname" "$root/var/tmp/"
  fi
}

lpc_queue() {
  lpc -P "$2@127.0.0.1%$port" "$1" >/dev/null ||
    fail "lpc $1 $2 failed"
}

in_namespace() {
  work=$1 port=$2 root=$3 test_root=$4 tool_bin=$5
  stat -L -c %i /proc/self/ns/mnt >"$work/namespace"
  trap stop_lpd EXIT
  trap 'exit 1' HUP INT TERM

  mount --bind "$work/lpd.conf" /etc/lprng/lpd.conf
  # As an admin sets up a new queue: checkpc makes its spool folder and files.
  checkpc -f >"$work/checkpc.out" 2>&1 ||
    fail "checkpc -f failed: $(cat "$work/checkpc.out")"
  /usr/sbin/lpd -F >"$work/lpd.out" 2>&1 &
  lpd_pid=$!
  local i
  for ((i = 0; ; i++)); do
    kill -0 "$lpd_pid" 2>/dev/null ||
      fail "lpd ended at start: $(cat "$work/lpd.out")"
    (: <>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    ((i < 100)) || fail "lpd does not listen on 127.0.0.1:$port after 10 s"
    sleep 0.1
  done
  say "lpd (pid $lpd_pid in the namespace) listens on 127.0.0.1:$port"

  local inf=$root/opt/kestova/Printers/$model/inf
  local photo_rc=$work/rc/kx100photo.rc
  local -a glossy=(Media=Glossy Brightness=10)

  # No run of the tool yet, so no marker: the queue without --rc falls back
  # to the model's default rc file.
  print_job kx100 1
  expect_job kx100 1 "$inf/kv${model}rc" Media=Plain Brightness=0

  # Settings are read when a job prints: a job queued while the queue is
  # stopped prints with a change made after it was queued.
  lpc_queue stop kx100photo
  print_job kx100photo 2
  tool -rcfile kx100photo.rc -md Glossy -brit 10
  lpc_queue start kx100photo
  expect_job kx100photo 2 "$photo_rc" "${glossy[@]}"

  # That run also rewrote the model's one marker, with the relative path
  # made absolute, so the queue without an rc file of its own now prints
  # with the other queue's settings.
  print_job kx100 3
  expect_job kx100 3 "$photo_rc" "${glossy[@]}"

  # A run on the default rc file moves the marker there; the queue with
  # --rc keeps its own file and its settings.
  tool -rcfile "$inf/kv${model}rc" -md Inkjet
  print_job kx100photo 4
  print_job kx100 5
  expect_job kx100photo 4 "$photo_rc" "${glossy[@]}"
  expect_job kx100 5 "$inf/kv${model}rc" Media=Inkjet Brightness=0
}

if [[ ${1:-} == --in-namespace ]]; then
  shift
  in_namespace "$@"
  exit 0
fi

# ---------------------------------------------------------------------------
# Outside: preconditions, lprng, the files of the test, the namespace.
# ---------------------------------------------------------------------------

install=no
installed=no
# --private-paths: run again in the namespace that --installed makes.
private_paths=no
while (($# > 0)); do
  case $1 in
    --install) install=yes ;;
    --installed) installed=yes ;;
    --private-paths) private_paths=yes ;;
    *) break ;;
  esac
  shift
done
if [[ $installed == yes ]]; then
  tool_bin=/usr/bin/kvinkjetopt_$model
  [[ -x $tool_bin ]] || fail "no $tool_bin: install the packages kvinkjetopt and kvinkjetopt-sample"
else
  build_arg=${1:-$here/../../build/default}
  build=$(cd "$build_arg" 2>/dev/null && pwd) || fail "no build folder $build_arg"
  tool_bin=$build/src/tool/kvinkjetopt_testroot
  header=$build/generated/test/kv_fixed_paths.h
  [[ -x $tool_bin && -r $header ]] ||
    fail "build the tool first: no $tool_bin (cmake --workflow --preset default)"
fi

((EUID == 0)) || skip "needs root (lpd, a private mount namespace)"
unshare -m true 2>/dev/null || skip "cannot make a private mount namespace (unshare -m)"

lprng_installed() {
  [[ $(dpkg-query -W -f '${Status}' lprng 2>/dev/null) == "install ok installed" ]] &&
    [[ -x /usr/sbin/lpd && -x /usr/bin/lpr && -x /usr/sbin/lpc ]]
}

# Every lpd of the machine's own mount namespace (none of this test's).
host_lpd_pids() {
  local dir ns
  ns=$(readlink /proc/self/ns/mnt)
  for dir in /proc/[0-9]*; do
    [[ $(readlink "$dir/exe" 2>/dev/null) == /usr/sbin/lpd ]] || continue
    [[ $(readlink "$dir/ns/mnt" 2>/dev/null) == "$ns" ]] || continue
    echo "${dir#/proc/}"
  done
}

install_lprng() {
  local plan removals pids i
  export DEBIAN_FRONTEND=noninteractive
  if ! plan=$(apt-get install -s lprng 2>&1); then
    apt-get update -qq || skip "lprng is missing and apt-get update failed"
    plan=$(apt-get install -s lprng 2>&1) ||
      skip "lprng is missing and cannot be installed: $(tail -n 1 <<<"$plan")"
  fi
  # A package that conflicts with lprng (cups-bsd, lpr) belongs to the
  # machine: leave it and skip.
  removals=$(sed -n 's/^Remv \([^ ]*\).*/\1/p' <<<"$plan")
  [[ -z $removals ]] ||
    skip "installing lprng would remove ${removals//$'\n'/ }; not installing it"
  echo 'lprng lprng/start_lpd boolean false' | debconf-set-selections
  apt-get install -y -qq --no-remove -o DPkg::Lock::Timeout=120 lprng ||
    skip "apt-get install lprng failed"
  # No lpd ran before (lprng was missing), so any now in the machine's own
  # namespace was started by the package despite the preseed: stop it.
  pids=$(host_lpd_pids)
  if [[ -n $pids ]]; then
    say "the lprng package started lpd (${pids//$'\n'/ }) despite the preseed; stopping it"
    # As the package started it; where that is refused, by its ids.
    invoke-rc.d lprng stop >/dev/null 2>&1 || true
    pids=$(host_lpd_pids)
    # shellcheck disable=SC2086  # one id a word
    [[ -z $pids ]] || kill -TERM $pids 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      [[ -n $(host_lpd_pids) ]] || break
      sleep 0.1
    done
    [[ -z $(host_lpd_pids) ]] || fail "the system lpd (${pids//$'\n'/ }) does not stop"
  fi
}

if ! lprng_installed; then
  [[ $install == yes ]] ||
    skip "lprng is not installed (run with --install to install it)"
  install_lprng
  lprng_installed || skip "lprng does not look installed after apt-get install"
fi

if [[ $installed == yes && $private_paths == no ]]; then
  exec unshare --mount --propagation private -- \
    bash "$here/test_lprng.sh" --private-paths --installed
fi

work=$(mktemp -d /tmp/kvinkjet-lprng.XXXXXX)
# Once unshare has returned, nothing may be left in the test's namespace
# (the end of its first process ends all the others). Anything that is
# still there is killed by its id, and the test fails.
namespace_checked=no
check_namespace_gone() {
  local ns pids
  namespace_checked=yes
  [[ -s $work/namespace ]] || return 0
  ns=$(<"$work/namespace")
  pids=$(stat -L -c '%i %n' /proc/[0-9]*/ns/mnt 2>/dev/null |
    sed -n "s|^$ns /proc/\([0-9]*\)/.*|\1|p")
  [[ -n $pids ]] || return 0
  say "FAIL: still running in the test's namespace, killed now: ${pids//$'\n'/ }" >&2
  # shellcheck disable=SC2086  # one id a word
  kill -KILL $pids 2>/dev/null || true
  return 1
}
cleanup() {
  local status=$?
  if [[ $namespace_checked == no ]]; then
    check_namespace_gone || status=1
  fi
  rm -rf "$work"
  [[ -z ${marker:-} ]] || rm -f "$marker"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
chmod 0755 "$work"

if [[ $installed == yes ]]; then
  # The installed program's roots are the real ones. In this namespace empty
  # folders lie over /opt, over the sample's state folder and over /var/tmp,
  # and the sample is switched on as its README.Debian says.
  test_root=
  printers_dir=/opt/kestova/Printers
  marker_dir=/var/tmp
  state=/var/lib/kvinkjetopt/$model/inf
  sample_inf=$work/installed
  inf=$printers_dir/$model/inf
  mkdir -m 0755 "$sample_inf" "$work/state" "$work/opt"
  mkdir -m 1777 "$work/var-tmp"
  # Copies, not the link to the package's function list.
  cp "$state/kv${model}func" "$state/kv${model}rc" "$sample_inf/" ||
    fail "no model files in $state: install the package kvinkjetopt-sample"
  mount --bind "$work/state" "$state"
  mount --bind "$work/opt" /opt
  mkdir -p /opt/kestova/Printers && ln -sT /var/lib/kvinkjetopt/kx100 /opt/kestova/Printers/kx100
  mount --bind "$work/var-tmp" "$marker_dir"
else
  fixed_path() {
    sed -n "s/.*$1\\[\\] = \"\\(.*\\)\";.*/\\1/p" "$header"
  }
  printers_dir=$(fixed_path kPrintersDir)
  marker_dir=$(fixed_path kMarkerDir)
  test_root=${marker_dir%/var/tmp}
  [[ -n $printers_dir && $printers_dir == "$test_root/opt/kestova/Printers" ]] ||
    fail "unexpected roots in $header"
  sample_inf=$here/../../sample/$model
  inf=$printers_dir/$model/inf
fi

# The model's folder, fresh from the sample, and no marker yet.
mkdir -p "$inf" "$marker_dir"
cp "$sample_inf/kv${model}func" "$sample_inf/kv${model}rc" "$inf/"
marker=$marker_dir/lprng_${model}_rcname
rm -f "$marker"


# The filter runs as daemon:lp: every folder above what it reads must let
# daemon in. Where the test root does not (say, a build tree under /root) or
# its path cannot stand in a printcap entry, the filter reads a copy of it.
daemon_reads() {
  setpriv --reuid=daemon --regid=lp --clear-groups -- test -r "$1"
}
if [[ -z $test_root || $test_root =~ ^[A-Za-z0-9/._+-]+$ ]] &&
  daemon_reads "$inf/kv${model}rc" && daemon_reads "$marker_dir/."; then
  root=$test_root
else
  root=$work/root
  say "daemon cannot reach $test_root, or its path does not fit a printcap: the filter reads a copy in $root"
  mkdir -p "$root/opt/kestova/Printers/$model/inf" "$root/var/tmp"
  cp "$inf/kv${model}rc" "$root/opt/kestova/Printers/$model/inf/"
  chmod -R a+rX "$root"
fi

say "lprng $(dpkg-query -W -f '${Version}' lprng), tool $tool_bin, filter root ${root:-/}"

# lpd's user writes the queues' output; the filter is copied where daemon
# may run it; the photo queue's rc file starts as the sample's.
mkdir -p "$work/bin" "$work/rc" "$work/out" "$work/run" "$work/spool"
cp "$here/kvinkjet-filter.sh" "$work/bin/"
cp "$sample_inf/kv${model}rc" "$work/rc/kx100photo.rc"
touch "$work/out/kx100" "$work/out/kx100photo"
chown -R daemon:lp "$work/out" "$work/run"
chmod 0755 "$work/bin" "$work/rc" "$work/bin/kvinkjet-filter.sh"

# The filter's fallbacks, run directly as lpd runs it (its user, an empty
# environment): $1 the marker's content (empty: no marker), $2 the rc file
# the job must name, $3 what its standard error must say, then its arguments.
filter_case() {
  local content=$1 want=$2 message=$3 out
  shift 3
  if [[ -n $content ]]; then
    printf '%s' "$content" >"$root/var/tmp/lprng_${model}_rcname"
  else
    rm -f "$root/var/tmp/lprng_${model}_rcname"
  fi
  out=$(cd / && printf 'job\n' |
    setpriv --reuid=daemon --regid=lp --clear-groups -- env -i "$filter" "$@" 2>"$work/filter.err") ||
    fail "the filter failed with $*: $(cat "$work/filter.err")"
  if ! grep -qxF -- "%% rcfile: $want" <<<"$out" || [[ $(tail -n 1 <<<"$out") != job ]]; then
    fail "the filter with marker '$content' and $* printed:"$'\n'"$out"
  fi
  if [[ -z $message ]]; then
    [[ ! -s $work/filter.err ]] ||
      fail "the filter with marker '$content' and $* said: $(cat "$work/filter.err")"
  else
    grep -qF -- "$message" "$work/filter.err" ||
      fail "the filter with marker '$content' and $* did not say '$message'"
  fi
}
filter=$work/bin/kvinkjet-filter.sh
default_rc=$root/opt/kestova/Printers/$model/inf/kv${model}rc
filter_case "$work/rc/kx100photo.rc" "$work/rc/kx100photo.rc" \
  "cannot read the queue's rc file" --model=$model --root="$root" --rc="$work/rc/missing.rc"
filter_case kx100photo.rc "$default_rc" "holds a relative path" --model=$model --root="$root"
filter_case "" none "printing without settings" --model=$model --root="$work/bin" -Pkx100 acct
# The model comes from the entry, not from the filter: another model's
# default rc file; none without --model=, or with a name that would leave
# the model's folder.
other=$work/other/opt/kestova/Printers/kx200/inf
mkdir -p "$other" "$work/other/var/tmp"
sed 's/^\[kx100\]$/[kx200]/' "$sample_inf/kv${model}rc" >"$other/kvkx200rc"
filter_case "" "$other/kvkx200rc" "" --model=kx200 --root="$work/other"
filter_case "$work/rc/kx100photo.rc" none "no --model=" --root="$root"
filter_case "$work/rc/kx100photo.rc" none "is not a model name" \
  --model=../$model --root="$root"
rm -f "$root/var/tmp/lprng_${model}_rcname"
say "ok: the filter falls back from an unreadable --rc, ignores a relative marker, prints without settings, takes its model from --model="

# A port of 127.0.0.1 that nothing listens on.
port=
for ((i = 0; i < 50; i++)); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (: <>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[[ -n $port ]] || fail "no free port found on 127.0.0.1"

cat >"$work/printcap" <<EOF
kx100photo|kx100 queue with an rc file of its own
  :sd=$work/spool/kx100photo
  :lp=$work/out/kx100photo
  :lf=log
  :if=$filter --model=$model --root=$root --rc=$work/rc/kx100photo.rc
  :mx=0:sh
kx100|kx100 queue that follows the marker
  :sd=$work/spool/kx100
  :lp=$work/out/kx100
  :lf=log
  :if=$filter --model=$model --root=$root
  :mx=0:sh
EOF
cat >"$work/lpd.perms" <<EOF
REJECT NOT SERVER
DEFAULT ACCEPT
EOF
cat >"$work/lpd.conf" <<EOF
printcap_path=$work/printcap
lpd_printcap_path=$work/printcap
perms_path=$work/lpd.perms
lpd_port=127.0.0.1%$port
lpd_listen_port=127.0.0.1%$port
lockfile=$work/run/lpd
unix_socket_path=off
EOF

status=0
# A mount namespace for the lpd.conf, and a process namespace whose first
# process is the time limit: when it ends, whatever is left in there ends
# with it. On the limit the test's shell gets TERM and stops lpd itself.
unshare --mount --propagation private --pid --fork --mount-proc -- \
  timeout --foreground --kill-after=10 300 \
  bash "$here/test_lprng.sh" --in-namespace "$work" "$port" "$root" "$test_root" "$tool_bin" ||
  status=$?
check_namespace_gone || fail "lpd or its workers outlived the test's namespace shell"
[[ ! -s $work/leftover ]] || fail "lpd did not stop cleanly (see above)"
((status != 124)) || fail "the test in the namespace did not end within 300 s"
((status == 0)) || fail "the test in the namespace failed (status $status)"
say "PASS"
