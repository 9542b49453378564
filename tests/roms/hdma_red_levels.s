; Nine-bit red levels by HDMA: one channel gives colour 0 (the backdrop) a
; red on every line through $2121, $2121, $2122, $2122 (transfer mode 3),
; the other writes a brightness to $2100 on every line. No layer is on the
; main screen, so every line is one flat colour.
;
; Table entry k (0-223) holds the level v = k * 511 / 223 (0 to 511 down
; the screen): red v >> 4 (green and blue 0), brightness v & 15, or
; 15 - (v & 15) with configuration bit 2. The brightness changes on nearly
; every line and jumps on the line where the red steps up (from 13-15 to
; 0-2, or the other way), so a line that takes either write a line early
; or late shows it: on most lines a brightness off by a line, on the lines
; where the red steps a red off by a line. Where the brightness falls to
; 0-2 a red one line late is one shade off on a few lines only; where it
; rises to 13-15, on every such line.
; Line L (1-224) shows entry L - 1.
;
; Configuration byte $7E:0100 (0 when nothing set it):
;   bit 0  brightness on channel 0 and the palette on channel 1 (else the
;          palette comes first in the line's HDMA)
;   bit 1  the main program keeps writing work RAM (else it waits in WAI)
;   bit 2  the brightness table the other way round: 15 - (v & 15)
;
; Work RAM: $0010 u16 NMI count, $0012 u16 main-loop count.
.include "header.inc"
.include "init.inc"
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
    stz $0012
    sep #$20
    .a8
    stz $212C               ; no layer on either screen
    stz $212D
    stz $2130
    stz $2131

    ; Y = the palette channel's register offset, X = the brightness one's.
    lda $0100
    and #$01
    beq @palette_first
    ldy #$0010
    ldx #$0000
    bra @channels
@palette_first:
    ldy #$0000
    ldx #$0010
@channels:
    ; The palette channel: mode 3 to $2121 (CGADD twice, CGDATA twice).
    lda #$03
    sta $4300,y
    lda #$21
    sta $4301,y
    lda #<colour_table
    sta $4302,y
    lda #>colour_table
    sta $4303,y
    lda #^colour_table
    sta $4304,y
    ; The brightness channel: mode 0 to $2100.
    stz $4300,x
    stz $4301,x
    lda #^brightness_table
    sta $4304,x
    lda $0100
    and #$04
    bne @reversed
    lda #<brightness_table
    sta $4302,x
    lda #>brightness_table
    sta $4303,x
    bra @enable
@reversed:
    lda #<brightness_reversed
    sta $4302,x
    lda #>brightness_reversed
    sta $4303,x
@enable:
    lda #$03
    sta $420C

    lda #$0F
    sta $2100               ; display on
    lda #$80
    sta $4200               ; NMI on
    cli
    lda $0100
    and #$02
    bne busy
idle:
    wai
    bra idle

    ; Never idle: the machine is caught up instruction by instruction
    ; through every line's HDMA.
busy:
    rep #$20
    .a16
@again:
    inc $0012
    lda $0012
    sta $0014
    bra @again

nmi:
    rep #$20
    .a16
    pha
    inc $0010
    sep #$20
    .a8
    lda $4210
    rep #$20
    .a16
    pla
    rti

irq:
    rti

.segment "RODATA"
colour_table:
    .byte $80 | 112
    .repeat 112, k
    level .set k * 511 / 223
    .byte 0, 0
    .word level >> 4
    .endrep
    .byte $80 | 112
    .repeat 112, k
    level .set (k + 112) * 511 / 223
    .byte 0, 0
    .word level >> 4
    .endrep
    .byte 0

brightness_table:
    .byte $80 | 112
    .repeat 112, k
    level .set k * 511 / 223
    .byte level & 15
    .endrep
    .byte $80 | 112
    .repeat 112, k
    level .set (k + 112) * 511 / 223
    .byte level & 15
    .endrep
    .byte 0

brightness_reversed:
    .byte $80 | 112
    .repeat 112, k
    level .set k * 511 / 223
    .byte 15 - (level & 15)
    .endrep
    .byte $80 | 112
    .repeat 112, k
    level .set (k + 112) * 511 / 223
    .byte 15 - (level & 15)
    .endrep
    .byte 0

SNES_HEADER "KORVANE HDMA RED", $20, $07, $00
SNES_VECTORS reset, nmi, irq
