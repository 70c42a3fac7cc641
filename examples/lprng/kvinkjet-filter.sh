#!/bin/sh
# Input filter (:if=) of an LPRng queue of a kvinkjet printer: a stand-in
# for the driver's own filter. It puts the queue's print settings in front of
# the job, read from one rc file chosen when the job prints (not when it was
# queued), the first of these that can be read:
#   1. --rc=PATH from the queue's printcap entry: the queue's own rc file;
#   2. the path in the model's marker, <root>/var/tmp/lprng_<model>_rcname,
#      left by the last run of kvinkjetopt_<model> that was given option pairs
#      (one marker per model: every queue of the model without --rc shares it);
#   3. the model's default rc file,
#      <root>/opt/kestova/Printers/<model>/inf/kv<model>rc.
# --model=MODEL in the printcap entry names the model of 2. and 3.; without
# it (or with a name that is no model name) only --rc= is read, since a
# marker or default of some other model would print with foreign settings.
# --root=DIR puts the fixed paths under DIR (default: none, the real ones).
# lpd runs the filter as daemon:lp in the queue's spool folder and rebuilds
# its environment, so every input comes from the arguments; the options lpd
# appends after them (-Pqueue, -Jjob, ..., the accounting file) are ignored.
#
# Output: the settings block, then the job's bytes unchanged:
#   %% kvinkjet settings
#   %% rcfile: <the file read, or "none">
#   %% Media=Glossy          (one line per setting line of that file)
#   %% end settings
# A skipped source is named on standard error, which lpd writes to the
# queue's log. Exit 32 (lpd retries the job later) when the output fails.
set -u

model=
rc=
root=
for arg do
  case $arg in
    --model=*) model=${arg#--model=} ;;
    --rc=*) rc=${arg#--rc=} ;;
    --root=*) root=${arg#--root=} ;;
    *) ;;
  esac
done

note() {
  printf '%s: %s\n' "${0##*/}" "$*" >&2
}

# Reads the setting lines of rc file $1 into $settings; fails when the file
# cannot be read. One read of one open file: a run of the tool replaces the
# rc file by a rename, so this sees either the old or the new file whole.
read_settings() {
  settings=$(sed -n 's/^\([A-Za-z][A-Za-z0-9_]*=.*\)$/%% \1/p' "$1" 2>/dev/null)
}

# The model becomes part of two paths: only a name the tool's commands can
# carry (1 to 31 letters, digits, '.', '_', '+' or '-', not starting with
# one of the last four), so that no entry reaches outside the model's folder.
model_ok=no
case $model in
  '' | [._+-]* | *[!A-Za-z0-9._+-]*) ;;
  *) [ "${#model}" -gt 31 ] || model_ok=yes ;;
esac

# The rc file the marker names, else the model's default one.
read_model_settings() {
  marker=$root/var/tmp/lprng_${model}_rcname
  default=$root/opt/kestova/Printers/$model/inf/kv${model}rc
  # The marker holds a path without a newline. The tool writes it absolute;
  # a relative one (older tools wrote the path as given) names nothing here
  # in the spool folder.
  named=$(cat "$marker" 2>/dev/null) || named=
  case $named in
    /*) if read_settings "$named"; then
          used=$named
          return
        fi
        note "cannot read $named, named by the marker $marker" ;;
    '') ;;
    *) note "the marker $marker holds a relative path: $named" ;;
  esac
  if read_settings "$default"; then
    used=$default
  else
    settings=
    note "cannot read the default rc file $default: printing without settings"
  fi
}

used=none
settings=
if [ -n "$rc" ] && read_settings "$rc"; then
  used=$rc
else
  [ -z "$rc" ] || note "cannot read the queue's rc file $rc"
  settings=
  if [ "$model_ok" = yes ]; then
    read_model_settings
  elif [ -z "$model" ]; then
    note "no --model= in the printcap entry, so no marker or default rc file: printing without settings"
  else
    note "--model=$model is not a model name, so no marker or default rc file: printing without settings"
  fi
fi

[ -z "$settings" ] || settings="$settings
"
printf '%%%% kvinkjet settings\n%%%% rcfile: %s\n%s%%%% end settings\n' \
  "$used" "$settings" || exit 32
cat || exit 32
