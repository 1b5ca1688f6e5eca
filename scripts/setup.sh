#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages), only what is missing.
set -euo pipefail
pkgs=(g++ cmake pkg-config ninja-build ccache
      libgd-dev libluajit-5.1-dev
      ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
      freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri libx11-dev
      xvfb xauth xdotool fonts-dejavu-core fontconfig
      libgtest-dev libgmock-dev libbenchmark-dev imagemagick
      slurmctld slurmd slurm-client munge)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" </dev/null
fi
