; A colour gradient by HDMA and nothing else on the screen: channel 0 writes
; $2121, $2121, $2122, $2122 (transfer mode 3) on every line, giving colour
; 0 (the backdrop) a new value; channel 1 writes a brightness to $2100 on
; every line. No layer is on the main screen. The NMI handler, as a game's
; would, sets a brightness and a colour 0 of its own every frame: HDMA's
; line 0 transfer comes after them and decides line 1.
;
; Line L (1-224) shows the colour and brightness of table entry L - 1:
;   colour k: red (k >> 3) & 31, green (k * 3) & 31, blue (31 - (k >> 3)) & 31
;   brightness k: 15 - (k >> 4) mod 16
;
; Work RAM: $0010 u16 NMI count.
.include "header.inc"
.include "init.inc"
.include "gradient.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100               ; forced blank
    stz $4200
    stz $420C
    rep #$20
    .a16
    stz $0010
    sep #$20
    .a8
    stz $212C               ; no layer on the main screen
    stz $212D
    stz $2130
    stz $2131

    ; Channel 0: mode 3 to $2121 (CGADD twice, CGDATA twice).
    lda #$03
    sta $4300
    lda #$21
    sta $4301
    ldx #.loword(colour_table)
    stx $4302
    lda #^colour_table
    sta $4304
    ; Channel 1: mode 0 to $2100.
    stz $4310
    stz $4311
    ldx #.loword(brightness_table)
    stx $4312
    lda #^brightness_table
    sta $4314
    lda #$03
    sta $420C

    lda #$0F
    sta $2100
    lda #$80
    sta $4200               ; NMI on
    cli
main:
    wai
    jmp main

nmi:
    pha
    lda $4210
    lda #$08
    sta $2100               ; half brightness, display on
    stz $2121
    lda #$FF
    sta $2122
    lda #$7F
    sta $2122               ; colour 0 white, until HDMA's line 0
    rep #$20
    .a16
    inc $0010
    sep #$20
    .a8
    pla
    rti

irq:
    rti

colour_table:
    GRADIENT_COLOUR_TABLE

brightness_table:
    .byte $80 | 112
    .repeat 112, k
    .byte 15 - ((k >> 4) .mod 16)
    .endrep
    .byte $80 | 112
    .repeat 112, i
    .byte 15 - (((i + 112) >> 4) .mod 16)
    .endrep
    .byte 0

SNES_HEADER "KORVANE HDMA GRADIENT", $20, $07, $00
SNES_VECTORS reset, nmi, irq
