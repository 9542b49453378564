; Frame benchmark: mode 3, BG1 of 8 bpp tiles whose horizontal scroll HDMA
; changes on every line, BG2 of 4 bpp tiles, with sprites.
.define FMT_TITLE "BENCH BG 8BPP"
FMT_BGMODE = $03
FMT_BG1_BPP = 8
FMT_BG2_BPP = 4
FMT_HDMA_HOFS = 1
FMT_MOSAIC = 0
FMT_OPT = 0
.include "bench_format.inc"
