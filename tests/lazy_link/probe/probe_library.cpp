// A small library for the lazy loader's test, built three times under one soname: the build the program's
// stubs are made from, one that lacks a function, and an older one. The sum took its arguments the other
// way round in the first version; the current one keeps that function for programs built against it.
extern "C" {

#ifdef KINORA_PROBE_OLD
int kinora_probe_sum(int a, int b) { return a - b; }
#else
int probe_sum_v1(int a, int b) { return a - b; }
int probe_sum_v2(int a, int b) { return a + b; }
__asm__(".symver probe_sum_v1, kinora_probe_sum@KINORA_PROBE_1");
__asm__(".symver probe_sum_v2, kinora_probe_sum@@KINORA_PROBE_2");
#endif

#ifndef KINORA_PROBE_LACKING
int kinora_probe_twice(int a) { return 2 * a; }
#endif
}
