# Shared by the scripts that make release artefacts (sourced, not run): the
# version, the release's one timestamp, and archives that come out the same
# byte for byte from the same inputs, wherever and whenever they are made.

# The version, from the project() line of CMakeLists.txt (run from the root).
release_version() {
  local version
  version=$(sed -n 's/^project(wavetally VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)
  [ -n "${version}" ] || {
    echo "no version in the project() line of CMakeLists.txt" >&2
    return 1
  }
  echo "${version}"
}

# The one time every archive member carries: SOURCE_DATE_EPOCH, else the
# last commit's time, else (a source archive without git) 1980-01-01, the
# earliest time a zip can hold. In a checkout whose time git cannot read
# (git refuses a checkout another user owns) that is an error, not 1980.
release_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "${SOURCE_DATE_EPOCH}"
  elif [ -e .git ]; then
    git log -1 --format=%ct || {
      echo "cannot read the last commit's time (set SOURCE_DATE_EPOCH)" >&2
      return 1
    }
  else
    echo 315532800
  fi
}

# release_tar_gz OUT DIR: DIR's contents, under one top folder named after
# DIR, as a gzip'd tar at OUT. Members sorted by name, all at the release's
# time, owned by root (0:0, no names), modes 755 for folders and executables
# and 644 for the rest; gzip keeps no name or time. Written beside OUT and
# renamed, so a failure leaves no partial archive.
release_tar_gz() {
  local out=$1 dir=$2
  local epoch
  epoch=$(release_epoch) || return
  tar --create --format=gnu --sort=name --mtime="@${epoch}" --owner=0 --group=0 \
    --numeric-owner --mode='u=rwX,go=rX' -C "$(dirname "${dir}")" "$(basename "${dir}")" |
    gzip -9 -n >"${out}.tmp" || return
  mv -f -- "${out}.tmp" "${out}"
}
