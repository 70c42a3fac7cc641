# shellcheck shell=sh
# Shared by the sample's three maintainer scripts (debian/rules fills it in).

# True when $1 is a folder, not a link, of root's that neither its group nor
# others may write, and so is every folder above it. Then nobody but root
# can create, rename or remove a name in it, and the scripts may work on its
# files by name; a folder that fails is left alone, with a message.
root_only() {
  root_only_dir=$1
  while :; do
    [ -n "$(find "$root_only_dir" -maxdepth 0 -type d -user root ! -perm /022 2>/dev/null)" ] ||
      return 1
    [ "$root_only_dir" != / ] || return 0
    root_only_dir=${root_only_dir%/*}
    root_only_dir=${root_only_dir:-/}
  done
}

# The folder where 1.0.0 kept the sample's files, and whose rc file was a
# conffile up to then (dpkg-maintscript-helper sets a changed one aside
# there, as kvkx100rc.dpkg-bak).
old_inf=/opt/kestova/Printers/kx100/inf
old_conffile=$old_inf/kvkx100rc

# dpkg-maintscript-helper's removal of that conffile, given the calling
# script's arguments: on the way from 1.0.0 only, and where the folder is
# root's alone, as the helper renames and hashes by name there.
remove_old_conffile() {
  if [ -z "${2:-}" ] || ! dpkg --compare-versions "$2" lt 1.0.1~; then
    return 0
  fi
  if root_only "$old_inf"; then
    dpkg-maintscript-helper rm_conffile "$old_conffile" 1.0.1~ kvinkjetopt-sample -- "$@"
  fi
}
