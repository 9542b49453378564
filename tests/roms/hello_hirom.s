; Smallest HiROM test program: enters native mode, writes a signature to work
; RAM and counts NMIs in $7E:0010.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
    sei
    clc
    xce                     ; native mode
    rep #$30
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    .a8
    lda #$00
    pha
    plb                     ; data bank 0
    lda #$4B                ; 'K'
    sta $0000
    lda #$56                ; 'V'
    sta $0001
    stz $0010
    stz $0011
    lda #$80
    sta $4200               ; NMI on
    cli
@loop:
    wai
    bra @loop

nmi:
    rep #$20
    .a16
    inc $0010
    sep #$20
    .a8
    lda $4210               ; acknowledge
    rti

irq:
    rti

SNES_HEADER "KORVANE HELLO HIROM", $21, $07, $00
SNES_VECTORS reset, nmi, irq
