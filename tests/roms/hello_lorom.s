; Smallest LoROM test program: enters native mode, writes a signature to work
; RAM and counts NMIs in $7E:0010.
.include "hello.inc"

SNES_HEADER "KORVANE HELLO LOROM", $20, $07, $00
SNES_VECTORS reset, nmi, irq
