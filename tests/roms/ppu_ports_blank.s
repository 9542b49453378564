; Heavy port traffic, the characters written under forced blank.
.include "header.inc"
.include "init.inc"
PORTS_IN_DISPLAY = 0
.include "ppu_ports.inc"
