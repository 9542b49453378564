; A busy main loop for the frame benchmark: it never waits, so every
; cycle of every frame is interpreted. Mixed 8/16-bit work over work RAM.
;   $7E:0010  u16 NMI count
;   $7E:0020  u16 outer passes (wraps)
.include "header.inc"
.include "init.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE
    pea $7E7E
    plb
    plb
    stz $0010
    stz $0020
    sep #$20
    .a8
    lda #$80
    sta $4200
    rep #$20
    .a16
    cli
@outer:
    ldx #$0000
@inner:
    lda $1000,x
    clc
    adc #$0101
    sta $1000,x
    eor $0020
    sta $1200,x
    inx
    inx
    cpx #$0100
    bne @inner
    jsr helper
    inc $0020
    bra @outer

helper:
    sep #$20
    .a8
    lda $0020
    asl a
    sta $0040
    rep #$20
    .a16
    rts

nmi:
    rep #$20
    .a16
    pha
    phb
    pea $7E7E
    plb
    plb
    inc $0010
    sep #$20
    .a8
    lda f:$004210
    rep #$20
    .a16
    plb
    pla
    rti

irq:
    rti

SNES_HEADER "KORVANE FRAME BUSY", $20, $07, $00
SNES_VECTORS reset, nmi, irq
