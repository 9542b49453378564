; Frame benchmark: mode 1, BG1 and BG2 of 16x16 4 bpp tiles, with sprites.
.define FMT_TITLE "BENCH BG 16X16"
FMT_BGMODE = $31
FMT_BG1_BPP = 4
FMT_BG2_BPP = 4
FMT_HDMA_HOFS = 0
FMT_MOSAIC = 0
FMT_OPT = 0
.include "bench_format.inc"
