; Frame benchmark: 128 small sprites bouncing over two scrolling mode-1
; backgrounds. The main loop moves every sprite in a work-RAM copy of OAM,
; then waits for the NMI by polling a work-RAM flag; the NMI handler copies
; the table into OAM by DMA and scrolls both layers.
;
; Work RAM (bank $00):
;   $0000 u8 NMI flag (set by the handler, cleared by the main loop)
;   $0002 u16 NMI count (also the scroll position)
;   $0200-$041F the OAM copy: 128 x (x, y, tile, attributes), then the
;               high table
;   $0600-$06FF per sprite: x step, y step (signed bytes)
.include "header.inc"
.include "init.inc"
.include "bench_scene.inc"
.p816
.smart

nmi_flag = $0000
nmi_count = $0002
oam_copy = $0200
steps = $0600

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100
    stz $4200
    BENCH_BG_SETUP
    lda #$02
    sta $2101               ; OBJ 8x8 / 16x16, characters at $4000
    ldx #$4000
    stx $2116
    ldx #$0000
@obj_chars:
    lda obj_chars,x
    sta $2118
    lda obj_chars+1,x
    sta $2119
    inx
    inx
    cpx #(obj_chars_end - obj_chars)
    bne @obj_chars
    lda #$80
    sta $2121               ; CGRAM 128: OBJ palette 0
    ldx #$0000
@obj_pal:
    lda obj_palette,x
    sta $2122
    inx
    cpx #(obj_palette_end - obj_palette)
    bne @obj_pal
    ; sprites: spread over the screen, each with its own steps
    ldx #$0000
    ldy #$0000
@init:
    tya
    asl
    sta oam_copy,x          ; x = 2i
    tya
    sta oam_copy+1,x        ; y = i
    lda #$00
    sta oam_copy+2,x        ; tile 0
    tya
    and #$06
    ora #$30                ; priority 3, palette (i / 2) mod 4
    sta oam_copy+3,x
    tya
    and #$01
    inc
    sta steps,x             ; x step 1 or 2
    tya
    and #$02
    lsr
    inc
    sta steps+1,x           ; y step 1 or 2
    inx
    inx
    inx
    inx
    iny
    cpy #128
    bne @init
    ldx #$0000
@high:
    stz oam_copy+$200,x     ; x bit 8 clear, small size
    inx
    cpx #32
    bne @high
    stz nmi_flag
    stz nmi_count
    stz nmi_count+1
    lda #$13
    sta $212C               ; BG1, BG2 and OBJ on the main screen
    lda #$0F
    sta $2100
    lda #$80
    sta $4200               ; NMI on
    cli

main:
    ldx #$0000
@move:
    lda oam_copy,x
    clc
    adc steps,x
    cmp #248
    bcc @x_ok
    lda steps,x             ; off an edge: turn round
    eor #$FF
    inc
    sta steps,x
    lda oam_copy,x
    clc
    adc steps,x
@x_ok:
    sta oam_copy,x
    lda oam_copy+1,x
    clc
    adc steps+1,x
    cmp #216
    bcc @y_ok
    lda steps+1,x
    eor #$FF
    inc
    sta steps+1,x
    lda oam_copy+1,x
    clc
    adc steps+1,x
@y_ok:
    sta oam_copy+1,x
    inx
    inx
    inx
    inx
    cpx #512
    bne @move
@wait:
    lda nmi_flag            ; set by the NMI handler
    beq @wait
    stz nmi_flag
    bra main

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    sep #$20
    .a8
    stz $2102
    stz $2103
    stz $4300               ; DMA 0: A to B, one register
    lda #$04
    sta $4301               ; OAMDATA
    ldx #oam_copy
    stx $4302
    stz $4304
    ldx #$0220
    stx $4305
    lda #$01
    sta $420B
    rep #$20
    .a16
    inc nmi_count
    lda nmi_count
    sep #$20
    .a8
    sta $210D
    stz $210D               ; BG1 scrolls right
    eor #$FF
    sta $210F
    stz $210F               ; BG2 scrolls left
    lda nmi_count
    lsr
    sta $2110
    stz $2110               ; BG2 drifts down at half speed
    lda #$01
    sta nmi_flag
    lda $4210               ; acknowledge
    rep #$30
    .a16
    .i16
    plx
    pla
    rti

irq:
    rti

.segment "RODATA"
BENCH_BG_DATA

; OBJ tile 0: a diamond, outline colour 1, fill colour 3
obj_chars:
    .byte $18, $00, $3C, $18, $7E, $3C, $FF, $7E
    .byte $FF, $7E, $7E, $3C, $3C, $18, $18, $00
    .res 16, $00
obj_chars_end:
; OBJ palettes 0-3 (only colours 1 and 3 are used)
obj_palette:
    .word $0000, $7FFF, $0000, $001F, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $7FFF, $0000, $03E0, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $7FFF, $0000, $7C00, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $0000, $7FFF, $0000, $03FF, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
obj_palette_end:

SNES_HEADER "KORVANE BENCH SPRITES", $20, $07, $00
SNES_VECTORS reset, nmi, irq
