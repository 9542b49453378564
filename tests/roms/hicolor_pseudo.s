; Hi-colour palette rows streamed by the H-IRQ: 128 colours a row, pseudo hi-res.
.include "header.inc"
.include "init.inc"
HC_COLOURS = 128
HC_HIRES = 1
.include "hicolor.inc"
