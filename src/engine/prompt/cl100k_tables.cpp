#include "engine/prompt/cl100k_tables.h"

// The generated file is included as raw bytes: a byte array in C++ source would take the
// compiler far longer to read than the assembler's .incbin. VANTOREL_CL100K_TABLES is its
// absolute path, set by CMakeLists.txt.
__asm__(
    ".pushsection .rodata.vantorel_cl100k_tables, \"a\"\n"
    ".balign 64\n"
    ".globl vantorel_cl100k_tables_begin\n"
    ".hidden vantorel_cl100k_tables_begin\n"
    "vantorel_cl100k_tables_begin:\n"
    ".incbin \"" VANTOREL_CL100K_TABLES
    "\"\n"
    ".globl vantorel_cl100k_tables_end\n"
    ".hidden vantorel_cl100k_tables_end\n"
    "vantorel_cl100k_tables_end:\n"
    ".popsection\n");

extern "C" const std::byte vantorel_cl100k_tables_begin[];
extern "C" const std::byte vantorel_cl100k_tables_end[];

namespace vantorel::engine {

std::span<const std::byte> cl100k_table_block() { return {vantorel_cl100k_tables_begin, vantorel_cl100k_tables_end}; }

}  // namespace vantorel::engine
