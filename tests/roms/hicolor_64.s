; Hi-colour palette rows streamed by the H-IRQ: 64 colours a row.
.include "header.inc"
.include "init.inc"
HC_COLOURS = 64
HC_HIRES = 0
.include "hicolor.inc"
