; Mode 7: a checked 1024x1024 plane rotated by 30 degrees about its centre,
; which is placed at the screen centre.
.include "header.inc"
.include "init.inc"
.include "ppu_util.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE_DB0        ; ROM tables at $8000 on
    lda #$80
    sta $2100               ; forced blank while the memories are filled
    lda #$07
    sta $2105               ; BGMODE 7
    lda #$00
    sta $211A               ; M7SEL: the plane repeats
    lda #$DE
    sta $211B
    lda #$00
    sta $211B               ; M7A = cos 30 = $00DE
    lda #$80
    sta $211C
    lda #$00
    sta $211C               ; M7B = sin 30 = $0080
    lda #$80
    sta $211D
    lda #$FF
    sta $211D               ; M7C = -sin 30 = $FF80
    lda #$DE
    sta $211E
    lda #$00
    sta $211E               ; M7D = cos 30 = $00DE
    lda #$00
    sta $211F
    lda #$02
    sta $211F               ; M7X: centre = $0200
    lda #$00
    sta $2120
    lda #$02
    sta $2120               ; M7Y: centre = $0200
    lda #$80
    sta $210D
    lda #$01
    sta $210D               ; M7HOFS = $0180
    lda #$90
    sta $210E
    lda #$01
    sta $210E               ; M7VOFS = $0190
    ; tilemap: low bytes of VRAM words 0-16383, stepping after $2118
    stz $2115
    stz $2116
    stz $2117
    ldy #$0000              ; tile row
@row:
    ldx #$0000              ; tile column
@col:
    rep #$20
    .a16
    txa
    lsr
    lsr
    sta $00
    tya
    lsr
    lsr
    eor $00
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
    ; characters: high bytes of VRAM words 0-191, stepping after $2119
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
    ldx #palette
    ldy #(palette_end - palette)
    jsr copy_cgram
    lda #$01
    sta $212C               ; BG1 on the main screen
    PPU_SHOW_AND_IDLE

PPU_TEST_ROUTINES

.segment "RODATA"
; mode-7 tiles 0-2, one byte per pixel: empty, bordered light check, dark check with a red diagonal
m7_chars:
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
    .byte $03, $03, $03, $03, $03, $03, $03, $03, $03, $01, $01, $01, $01, $01, $01, $01
    .byte $03, $01, $01, $01, $01, $01, $01, $01, $03, $01, $01, $01, $01, $01, $01, $01
    .byte $03, $01, $01, $01, $01, $01, $01, $01, $03, $01, $01, $01, $01, $01, $01, $01
    .byte $03, $01, $01, $01, $01, $01, $01, $01, $03, $01, $01, $01, $01, $01, $01, $01
    .byte $04, $02, $02, $02, $02, $02, $02, $02, $02, $04, $02, $02, $02, $02, $02, $02
    .byte $02, $02, $04, $02, $02, $02, $02, $02, $02, $02, $02, $04, $02, $02, $02, $02
    .byte $02, $02, $02, $02, $04, $02, $02, $02, $02, $02, $02, $02, $02, $04, $02, $02
    .byte $02, $02, $02, $02, $02, $02, $04, $02, $02, $02, $02, $02, $02, $02, $02, $04
m7_chars_end:

; CGRAM 0-15
palette:
    .byte $00, $00, $5A, $7B, $46, $61, $FF, $03, $1F, $21, $00, $00, $00, $00, $00, $00
    .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
palette_end:

SNES_HEADER "KORVANE PPU MODE 7", $20, $07, $00
SNES_VECTORS reset, nmi, irq
