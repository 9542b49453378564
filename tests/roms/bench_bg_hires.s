; Frame benchmark: mode 5 (high resolution), BG1 of 4 bpp and BG2 of 2 bpp
; tiles 16 pixels wide, with sprites.
.define FMT_TITLE "BENCH BG HIRES"
FMT_BGMODE = $05
FMT_BG1_BPP = 4
FMT_BG2_BPP = 2
FMT_HDMA_HOFS = 0
FMT_MOSAIC = 0
FMT_OPT = 0
.include "bench_format.inc"
