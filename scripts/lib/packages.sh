# Installs the Debian packages named in "$@" that are not installed yet.
# Uses sudo only when not already root; runs apt-get update at most once.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing missing packages: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building Corvane needs.
BUILD_PACKAGES=(build-essential cmake ninja-build qt6-base-dev fonts-dejavu-core)
BUILD_PACKAGES+=(libtag1-dev pkg-config)  # corvane-cli reads the tags of every audio format through TagLib, found by pkg-config
BUILD_PACKAGES+=(libutf8proc-dev)  # album and artist names match in any case and however accents are encoded
BUILD_PACKAGES+=(libmimalloc-dev)  # the programs' allocator: TagLib allocates a lot for every tag it reads
BUILD_PACKAGES+=(libssl-dev)  # the manifest knows each playlist Corvane wrote by the SHA-256 of its bytes
BUILD_PACKAGES+=(liburing-dev)  # a cold disk is asked for a folder's first tag reads all at once
BUILD_PACKAGES+=(libseccomp-dev)  # the tag reader helpers give up every system call a tag read does not need
BUILD_PACKAGES+=(libxcb1-dev libxcb-keysyms1-dev)  # a close sent just before a box shows is read from the X server's events
BUILD_PACKAGES+=(fonts-liberation2)  # the window font: Arial widths, so every caption fits the fixed layout
