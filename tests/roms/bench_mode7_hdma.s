; Frame benchmark: a mode-7 plane that turns one step a frame, with an HDMA
; wave on the plane's horizontal offset and an HDMA colour gradient added
; by colour math. NMI stays off: the main loop polls $4210 for the start of
; vblank, as many games do, then writes the new matrix and wave phase.
;
; Work RAM (bank $00):
;   $0000 u16 frame count
;   $0002 u16 sine of the angle, $0004 u16 cosine, $0006 u16 scratch
.include "header.inc"
.include "init.inc"
.p816
.smart

frames = $0000
sinv = $0002
cosv = $0004
tmp = $0006

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100               ; forced blank while the memories are filled
    stz $4200               ; NMI off
    lda #$07
    sta $2105               ; BGMODE 7
    stz $211A               ; M7SEL: the plane repeats
    lda #$00
    sta $211F
    lda #$02
    sta $211F               ; M7X = $0200
    lda #$00
    sta $2120
    lda #$02
    sta $2120               ; M7Y = $0200
    lda #$80
    sta $210D
    lda #$01
    sta $210D               ; M7HOFS = $0180
    lda #$90
    sta $210E
    lda #$01
    sta $210E               ; M7VOFS = $0190
    ; tilemap: a 128 x 128 checkerboard of tiles 1 and 2 (low bytes)
    stz $2115
    stz $2116
    stz $2117
    ldy #$0000
@row:
    ldx #$0000
@col:
    rep #$20
    .a16
    txa
    lsr
    lsr
    sta tmp
    tya
    lsr
    lsr
    eor tmp
    and #$0001
    inc
    sep #$20
    .a8
    sta $2118
    inx
    cpx #128
    bne @col
    iny
    cpy #128
    bne @row
    ; characters: high bytes of VRAM words 0-191
    lda #$80
    sta $2115
    stz $2116
    stz $2117
    ldx #$0000
@chars:
    lda m7_chars,x
    sta $2119
    inx
    cpx #(m7_chars_end - m7_chars)
    bne @chars
    stz $2121
    ldx #$0000
@pal:
    lda palette,x
    sta $2122
    inx
    cpx #(palette_end - palette)
    bne @pal
    ; colour math: add the fixed colour to BG1 and the backdrop
    stz $2130
    lda #$21
    sta $2131
    lda #$01
    sta $212C               ; BG1 on the main screen
    ; HDMA 0: M7HOFS written twice per line from the wave table
    lda #$02
    sta $4300
    lda #$0D
    sta $4301
    ldx #.loword(wave)
    stx $4302
    stz $4304
    ; HDMA 1: COLDATA once per line from the gradient table
    stz $4310
    lda #$32
    sta $4311
    ldx #.loword(gradient)
    stx $4312
    stz $4314
    lda #$03
    sta $420C
    rep #$20
    .a16
    stz frames
    sep #$20
    .a8
    lda #$0F
    sta $2100               ; display on, full brightness

main:
@wait:
    lda $4210               ; bit 7: vblank has begun since the last read
    bpl @wait
    rep #$20
    .a16
    inc frames
    lda frames
    and #$00FF
    asl
    tax
    lda sin_table,x
    sta sinv
    txa
    clc
    adc #$0080              ; a quarter turn on: the cosine
    and #$01FF
    tax
    lda sin_table,x
    sta cosv
    lda #$0000
    sec
    sbc sinv
    sta tmp                 ; -sin
    sep #$20
    .a8
    lda cosv
    sta $211B
    lda cosv+1
    sta $211B               ; M7A = cos
    lda sinv
    sta $211C
    lda sinv+1
    sta $211C               ; M7B = sin
    lda tmp
    sta $211D
    lda tmp+1
    sta $211D               ; M7C = -sin
    lda cosv
    sta $211E
    lda cosv+1
    sta $211E               ; M7D = cos
    ; the wave moves one line a frame: table start + (frame & 63) x 3
    rep #$20
    .a16
    lda frames
    and #$003F
    sta tmp
    asl
    adc tmp
    adc #.loword(wave)
    sta $4302
    sep #$20
    .a8
    bra main

nmi:
irq:
    rti

.segment "RODATA"
; mode-7 tiles 0-2, one byte per pixel: empty, bordered light check, dark check
m7_chars:
    .res 64, $00
    .byte $03, $03, $03, $03, $03, $03, $03, $03
    .repeat 7
    .byte $03, $01, $01, $01, $01, $01, $01, $01
    .endrepeat
    .repeat 8, r
    .repeat 8, c
    .if r = c
    .byte $04
    .else
    .byte $02
    .endif
    .endrepeat
    .endrepeat
m7_chars_end:

palette:
    .byte $00, $00, $5A, $7B, $46, $61, $FF, $03, $1F, $21
palette_end:

; 288 lines of (1 line, M7HOFS low, high): a triangle wave of 0-30 pixels.
wave:
    .repeat 288, i
    .byte 1
    .if (i & 16)
    .word $0180 + (15 - (i & 15)) * 2
    .else
    .word $0180 + (i & 15) * 2
    .endif
    .endrepeat
    .byte 0

; 224 lines of blue intensity rising every 8 lines, in two repeat blocks.
gradient:
    .byte $80 | 112
    .repeat 112, i
    .byte $80 | (i / 8)
    .endrepeat
    .byte $80 | 112
    .repeat 112, i
    .byte $80 | (14 + i / 8)
    .endrepeat
    .byte 0

; sine of 256 steps per turn in 1.8 fixed point ($0100 = 1.0)
sin_table:
    .word $0000, $0006, $000D, $0013, $0019, $001F, $0026, $002C
    .word $0032, $0038, $003E, $0044, $004A, $0050, $0056, $005C
    .word $0062, $0068, $006D, $0073, $0079, $007E, $0084, $0089
    .word $008E, $0093, $0098, $009D, $00A2, $00A7, $00AC, $00B1
    .word $00B5, $00B9, $00BE, $00C2, $00C6, $00CA, $00CE, $00D1
    .word $00D5, $00D8, $00DC, $00DF, $00E2, $00E5, $00E7, $00EA
    .word $00ED, $00EF, $00F1, $00F3, $00F5, $00F7, $00F8, $00FA
    .word $00FB, $00FC, $00FD, $00FE, $00FF, $00FF, $0100, $0100
    .word $0100, $0100, $0100, $00FF, $00FF, $00FE, $00FD, $00FC
    .word $00FB, $00FA, $00F8, $00F7, $00F5, $00F3, $00F1, $00EF
    .word $00ED, $00EA, $00E7, $00E5, $00E2, $00DF, $00DC, $00D8
    .word $00D5, $00D1, $00CE, $00CA, $00C6, $00C2, $00BE, $00B9
    .word $00B5, $00B1, $00AC, $00A7, $00A2, $009D, $0098, $0093
    .word $008E, $0089, $0084, $007E, $0079, $0073, $006D, $0068
    .word $0062, $005C, $0056, $0050, $004A, $0044, $003E, $0038
    .word $0032, $002C, $0026, $001F, $0019, $0013, $000D, $0006
    .word $0000, $FFFA, $FFF3, $FFED, $FFE7, $FFE1, $FFDA, $FFD4
    .word $FFCE, $FFC8, $FFC2, $FFBC, $FFB6, $FFB0, $FFAA, $FFA4
    .word $FF9E, $FF98, $FF93, $FF8D, $FF87, $FF82, $FF7C, $FF77
    .word $FF72, $FF6D, $FF68, $FF63, $FF5E, $FF59, $FF54, $FF4F
    .word $FF4B, $FF47, $FF42, $FF3E, $FF3A, $FF36, $FF32, $FF2F
    .word $FF2B, $FF28, $FF24, $FF21, $FF1E, $FF1B, $FF19, $FF16
    .word $FF13, $FF11, $FF0F, $FF0D, $FF0B, $FF09, $FF08, $FF06
    .word $FF05, $FF04, $FF03, $FF02, $FF01, $FF01, $FF00, $FF00
    .word $FF00, $FF00, $FF00, $FF01, $FF01, $FF02, $FF03, $FF04
    .word $FF05, $FF06, $FF08, $FF09, $FF0B, $FF0D, $FF0F, $FF11
    .word $FF13, $FF16, $FF19, $FF1B, $FF1E, $FF21, $FF24, $FF28
    .word $FF2B, $FF2F, $FF32, $FF36, $FF3A, $FF3E, $FF42, $FF47
    .word $FF4B, $FF4F, $FF54, $FF59, $FF5E, $FF63, $FF68, $FF6D
    .word $FF72, $FF77, $FF7C, $FF82, $FF87, $FF8D, $FF93, $FF98
    .word $FF9E, $FFA4, $FFAA, $FFB0, $FFB6, $FFBC, $FFC2, $FFC8
    .word $FFCE, $FFD4, $FFDA, $FFE1, $FFE7, $FFED, $FFF3, $FFFA

SNES_HEADER "KORVANE BENCH MODE 7", $20, $07, $00
SNES_VECTORS reset, nmi, irq
