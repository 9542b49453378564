; Hi-colour palette rows streamed by the H-IRQ: 128 colours a row, mode 5.
.include "header.inc"
.include "init.inc"
HC_COLOURS = 128
HC_HIRES = 2
.include "hicolor.inc"
