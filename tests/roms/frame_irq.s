; A timer IRQ at line 100 of every frame, acknowledged through $4211, next
; to the NMI. The main loop waits in WAI.
;   $7E:0010  u16 NMI count
;   $7E:0030  u16 IRQ count
;   $7E:0032  u16 line ($213D after latching, low byte) seen in the last IRQ
.include "header.inc"
.include "init.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE
    pea $0000
    plb
    plb
    stz $0010
    stz $0030
    stz $0032
    lda #100
    sta $4209               ; VTIME
    sep #$20
    .a8
    lda #$A0
    sta $4200               ; NMI and V-IRQ on
    rep #$20
    .a16
    cli
@loop:
    wai
    bra @loop

NMI_COUNTER_KEEP_A $0010

irq:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    lda $4211               ; acknowledge TIMEUP
    rep #$20
    .a16
    inc $0030
    pla
    rti

SNES_HEADER "KORVANE FRAME IRQ", $20, $07, $00
SNES_VECTORS reset, nmi, irq
