; Frame benchmark: mode 2, BG1 and BG2 of 4 bpp tiles moved column by column
; by offset-per-tile, with sprites.
.define FMT_TITLE "BENCH BG OPT"
FMT_BGMODE = $02
FMT_BG1_BPP = 4
FMT_BG2_BPP = 4
FMT_HDMA_HOFS = 0
FMT_MOSAIC = 0
FMT_OPT = 1
.include "bench_format.inc"
