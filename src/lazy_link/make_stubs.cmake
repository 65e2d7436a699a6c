# Writes the link stubs of one shared library: for every function it exports, a hidden function of the
# same name in the program that jumps through a slot. A slot first points at a thunk that resolves the real
# function (src/lazy_link/first_call_x86_64.s) and stores it; a mode that loads the library resolves every
# slot at once. Each stub has sections of its own: the linker's --gc-sections drops the stubs nobody calls.
#   cmake -DLIBRARY=<path of the .so> -DNAME=<lazy name> -DNM=<nm> -DOUTPUT=<stubs .s> -P make_stubs.cmake
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${LIBRARY}: ${errors}")
endif()
# Global functions (T) and indirect functions (i) with C names only. Weak symbols (W) are left out: in the
# web engine they are the C++ library's inline functions, which the program has its own copies of. Data
# (D, B, R) gets no stub: code of ours that reads a library's variable fails to link, on purpose.
string(REGEX MATCHALL "(^|\n)[A-Za-z][A-Za-z0-9_]*(@@?[A-Za-z0-9_.]+)? [Ti] " lines "${symbols}")
# A function of several versions is called in the default one (name@@VERSION), as a link would bind it; the
# older ones (name@VERSION) serve programs linked long ago.
list(FILTER lines EXCLUDE REGEX "^\n?[A-Za-z0-9_]+@[^@]")
# "name@VERSION", or "name@" for a function without versions.
list(TRANSFORM lines REPLACE "^\n?([A-Za-z0-9_]+)(@@)?([A-Za-z0-9_.]*) .*" "\\1@\\3" OUTPUT_VARIABLE names)
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} exports no function")
endif()

set(descriptor kinora_lazy_library_${NAME})
# Every slot of this library lands in the section kinora_lazy_slots_${NAME}, where the loader finds them
# all (LazySlot in lazy_library.h: function, library, name, version, "" for none). A stub's code, slot and
# names form one section group, so that one input section per slot reaches the linker and the slots of the
# stubs nobody calls go with them.
# One regular-expression pass writes every stub; a loop of appends takes minutes for GTK's 4500.
list(TRANSFORM names REPLACE "^([^@]+)@(.*)$"
    "\t.section .text.kinora_lazy.\\1,\"axG\",@progbits,kinora_lazy.\\1,comdat\n\t.globl \\1\n\t.hidden \\1\n\t.type \\1,@function\n\t.p2align 3\n\\1:\n\tjmp *.Lslot_\\1(%rip)\n.Lfirst_\\1:\n\tleaq .Lslot_\\1(%rip), %r11\n\tjmp kinora_lazy_first_call\n\t.size \\1,.-\\1\n\t.section kinora_lazy_slots_${NAME},\"awG\",@progbits,kinora_lazy.\\1,comdat\n\t.p2align 3\n.Lslot_\\1:\n\t.quad .Lfirst_\\1\n\t.quad ${descriptor}\n\t.quad .Lname_\\1\n\t.quad .Lversion_\\1\n\t.section .rodata.kinora_lazy.\\1,\"aG\",@progbits,kinora_lazy.\\1,comdat\n.Lname_\\1:\n\t.asciz \"\\1\"\n.Lversion_\\1:\n\t.asciz \"\\2\"\n"
    OUTPUT_VARIABLE stubs)
list(JOIN stubs "" text)
file(WRITE ${OUTPUT}.tmp "# Generated from the functions ${LIBRARY} exports (${count}); do not edit.\n${text}"
    "\t.section .note.GNU-stack,\"\",@progbits\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
