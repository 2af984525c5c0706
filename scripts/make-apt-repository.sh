#!/usr/bin/env bash
# Builds a signed apt repository of Debian packages, which apt-get installs and upgrades from:
#
#   scripts/make-apt-repository.sh <repository folder> <signing key> <package.deb>...
#
# The packages are copied into <folder>/pool/main/; then the package indices
# (dists/stable/main/binary-<architecture>/Packages and Packages.gz) and dists/stable/Release are
# written by apt-ftparchive (Debian's apt-utils) from everything in the pool, and the Release file
# is signed by gpg with <signing key> (a key ID or fingerprint of a secret key in gpg's keyring,
# GNUPGHOME if set) as InRelease and Release.gpg. To publish a new version, run it again with the
# new package: the folder keeps the packages it has, and the indices and signatures are made anew.
# Serve the folder over HTTPS (or share it as a file system) and give the machines the public key
# (`gpg --export <signing key>` into /usr/share/keyrings/) and a sources line:
#
#   deb [signed-by=/usr/share/keyrings/korvane.gpg] https://apt.example.com/korvane stable main
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 <repository folder> <signing key> <package.deb>..." >&2
  exit 2
fi
repository="$1"
key="$2"
shift 2
suite=stable
component=main

mkdir -p "$repository/pool/$component"
for deb in "$@"; do
  # A file that is not a Debian package stops the run before the repository changes.
  dpkg-deb --field "$deb" Package Version Architecture >/dev/null
  cp "$deb" "$repository/pool/$component/"
done

cd "$repository"
dists="dists/$suite"
mapfile -t architectures < <(for deb in pool/"$component"/*.deb; do
  dpkg-deb --field "$deb" Architecture
done | sort -u)
rm -rf "$dists"
for architecture in "${architectures[@]}"; do
  folder="$dists/$component/binary-$architecture"
  mkdir -p "$folder"
  # Packages of the architecture and those for every architecture; paths relative to the
  # repository's root, where apt-get fetches them from.
  apt-ftparchive --arch "$architecture" packages "pool/$component" > "$folder/Packages"
  gzip -9 --no-name --keep "$folder/Packages"
done

apt-ftparchive \
  -o "APT::FTPArchive::Release::Suite=$suite" \
  -o "APT::FTPArchive::Release::Codename=$suite" \
  -o "APT::FTPArchive::Release::Components=$component" \
  -o "APT::FTPArchive::Release::Architectures=${architectures[*]}" \
  release "$dists" > Release.new
mv Release.new "$dists/Release"
gpg --batch --yes --local-user "$key" --clearsign --output "$dists/InRelease" "$dists/Release"
gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$dists/Release.gpg" \
  "$dists/Release"
echo "$repository: $suite $component, signed by $key"
