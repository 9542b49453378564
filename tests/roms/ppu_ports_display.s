; Heavy port traffic, the characters and a COLDATA flood written in the display.
.include "header.inc"
.include "init.inc"
PORTS_IN_DISPLAY = 1
.include "ppu_ports.inc"
