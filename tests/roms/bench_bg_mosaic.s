; Frame benchmark: mode 1, BG1 and BG2 of 8x8 4 bpp tiles under a mosaic
; that grows every frame, with sprites.
.define FMT_TITLE "BENCH BG MOSAIC"
FMT_BGMODE = $01
FMT_BG1_BPP = 4
FMT_BG2_BPP = 4
FMT_HDMA_HOFS = 0
FMT_MOSAIC = 1
FMT_OPT = 0
.include "bench_format.inc"
