/*
 * Judges from the header alone whether a download can run on this machine, stopping at the first
 * mismatch with a message that names it. The order of the checks matters: the length test guards
 * the reads, and the word size and byte order must be settled before the two-byte fields can be
 * located and decoded. Nothing past the header is examined.
 */
#include "updater/elf_check.h"

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kinora {
namespace {

const char* machine_name(uint16_t machine) {
    switch (machine) {
        case EM_386:
            return "32-bit x86";
        case EM_ARM:
            return "ARM";
        case EM_AARCH64:
            return "AArch64";
        case EM_RISCV:
            return "RISC-V";
        case EM_PPC64:
            return "64-bit PowerPC";
        case EM_S390:
            return "IBM Z";
        case EM_MIPS:
            return "MIPS";
        default:
            return "another machine";
    }
}

}  // namespace

Status check_linux_executable(std::string_view bytes) {
    const std::string refused = "Downloaded file is not a valid Linux executable/AppImage";
    // The length is tested first because the comparison reads four bytes; empty input stops here.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return make_error(refused);
    // A file too short for the header cannot be loaded either.
    if (bytes.size() < sizeof(Elf64_Ehdr)) return make_error(refused);
    const auto ident = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (ident(EI_CLASS) != ELFCLASS64) return make_error(refused + ": it is not a 64-bit program");
    if (ident(EI_DATA) != ELFDATA2LSB) return make_error(refused + ": it is not a little-endian program");
    // Joins two bytes, low one first, whatever the host's byte order or the buffer's alignment:
    // 0x3E followed by 0x00 gives 0x003E, or 62, which is EM_X86_64.
    const auto half = [&](size_t at) { return static_cast<uint16_t>(ident(at) | ident(at + 1) << 8); };
    const uint16_t type = half(offsetof(Elf64_Ehdr, e_type));
    const uint16_t machine = half(offsetof(Elf64_Ehdr, e_machine));
    if (machine != EM_X86_64)
        return make_error(refused + ": it is built for " + machine_name(machine) + " (ELF machine " +
                          std::to_string(machine) + "), not x86-64");
    if (type != ET_EXEC && type != ET_DYN)
        return make_error(refused + ": it is neither a program nor a shared object (ELF type " +
                          std::to_string(type) + ")");
    return ok_status();
}

}  // namespace kinora
