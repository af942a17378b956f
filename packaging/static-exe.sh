# Sourced by the checks of the static Linux executables (the static step of
# scripts/test, packaging/check-static-tarball): what each target's file must
# be.

# The words `file -b` starts with for each target's executable.
declare -A static_exe_words=(
  [x86_64]="ELF 64-bit LSB executable, x86-64,"
  [aarch64]="ELF 64-bit LSB executable, ARM aarch64,"
  [armv6]="ELF 32-bit LSB executable, ARM, EABI5"
  [mips]="ELF 32-bit MSB executable, MIPS, MIPS32 rel2"
  [mipsel]="ELF 32-bit LSB executable, MIPS, MIPS32 rel2"
)

# static_exe_problem TARGET EXE: prints what makes EXE no fully static,
# stripped executable of TARGET's processor and byte order (ARMv6 with VFPv2
# for armv6, which `file` cannot tell: the build attributes do), and returns
# 1; prints `file`'s words and returns 0 when it is one.
static_exe_problem() {
  local target=$1 exe=$2 words attributes
  words=$(file -b "${exe}")
  if [[ "${words}" != "${static_exe_words[${target}]}"* ]]; then
    echo "${exe} is not ${static_exe_words[${target}]}: ${words}"
    return 1
  fi
  if [[ "${words}" != *", statically linked, stripped" ]]; then
    echo "${exe} is not statically linked and stripped: ${words}"
    return 1
  fi
  if [ "${target}" = armv6 ]; then
    attributes=$(readelf --arch-specific "${exe}")
    if ! grep -q "Tag_CPU_arch: v6$" <<<"${attributes}" || ! grep -q "Tag_FP_arch: VFPv2$" <<<"${attributes}"; then
      echo "${exe} is not ARMv6 with VFPv2: ${attributes}"
      return 1
    fi
  fi
  echo "${words}"
}
