; Korvane demo: the default title of this project.
;
; Shows text on background 1 over a scrolling colour gradient (HDMA writing
; colour 0 on every fourth line), moves a 16x16 sprite with the d-pad (Start
; puts it back in the middle), keeps the sprite's place in battery RAM, and
; plays a short tune from a BRR sample on the sound CPU, whose current note
; it shows. Every upload to the PPU goes through DMA.
;
; Memory: direct page $0000-$00FF, OAM copy at $0200, tilemap copy at $0800
; (32x32 entries), stack at $1FFF.

.include "header.inc"
.p816
.smart

; --- registers ---------------------------------------------------------
INIDISP = $2100
OBSEL = $2101
OAMADDL = $2102
BGMODE = $2105
BG1SC = $2107
BG12NBA = $210B
BG1HOFS = $210D
BG1VOFS = $210E
VMAIN = $2115
VMADDL = $2116
CGADD = $2121
TM = $212C
CGWSEL = $2130
CGADSUB = $2131
COLDATA = $2132
APUIO0 = $2140
APUIO1 = $2141
APUIO2 = $2142
NMITIMEN = $4200
HVBJOY = $4212
JOY1 = $4218
MDMAEN = $420B
HDMAEN = $420C
DMAP0 = $4300
BBAD0 = $4301
A1T0 = $4302
A1B0 = $4304
DAS0 = $4305
DMAP1 = $4310
BBAD1 = $4311
A1T1 = $4312
A1B1 = $4314

PAD_R = $0010
PAD_L = $0020
PAD_X = $0040
PAD_A = $0080
PAD_RIGHT = $0100
PAD_LEFT = $0200
PAD_DOWN = $0400
PAD_UP = $0800
PAD_START = $1000

SRAM = $700000                  ; battery RAM, 2 KB
SAVE_MAGIC = $564B              ; "KV"

SPRITE_MIN_Y = 16
SPRITE_MAX_X = 240
SPRITE_MAX_Y = 200

; --- work RAM ----------------------------------------------------------
frame_count = $00               ; word: NMIs taken
nmi_seen = $02                  ; word: frame_count when the main loop last ran
pad = $04                       ; word: buttons held
pad_new = $06                   ; word: buttons pressed this frame
sprite_x = $08                  ; word
sprite_y = $0A                  ; word
text_ptr = $0C                  ; word: string being printed (bank 0)
text_attr = $0E                 ; byte: tilemap attribute (palette, priority)
apu_note = $10                  ; byte: last note the sound program reported
gradient_phase = $12            ; word: 0-55
tmp = $14                       ; word
ready = $16                     ; byte: set once the display is up

OAM_COPY = $0200                ; 544 bytes
TILEMAP = $0800                 ; 2,048 bytes

STATUS_ROW = 20                 ; rows 20-24 are refreshed every frame
STATUS_ROWS = 5

.segment "CODE"

reset:
    sei
    clc
    xce                         ; native mode
    rep #$38                    ; 16-bit A, X, Y; binary mode
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb                         ; data bank 0
    stz ready
    lda #$8F
    sta INIDISP                 ; forced blank while everything is set up
    stz NMITIMEN
    jsr clear_registers
    jsr clear_work_ram

    jsr upload_sound            ; first, while the sound CPU waits in its boot ROM
    jsr setup_video
    jsr load_position
    jsr draw_static_text
    jsr update_sprite
    jsr update_status

    rep #$10
    ldx #.loword(TILEMAP)       ; whole tilemap
    ldy #$0000
    lda #$00
    jsr dma_to_vram_2k

    jsr setup_hdma
    lda #$0F
    sta INIDISP                 ; display on, full brightness
    lda #$81
    sta NMITIMEN                ; NMI and automatic pad reading
    lda #$01
    sta ready
    cli

main_loop:
    jsr wait_frame
    jsr read_pad
    jsr move_sprite
    jsr update_sprite
    jsr update_status
    bra main_loop

; Waits until the NMI handler has run once more.
wait_frame:
    rep #$20
    .a16
@wait:
    wai
    lda frame_count
    cmp nmi_seen
    beq @wait
    sta nmi_seen
    sep #$20
    .a8
    rts

; Automatic reading ends a few lines into the vertical blank.
read_pad:
    sep #$20
    .a8
@busy:
    lda HVBJOY
    and #$01
    bne @busy
    rep #$20
    .a16
    lda pad
    eor #$FFFF
    sta tmp
    lda JOY1
    sta pad
    and tmp
    sta pad_new
    lda APUIO0                  ; ports 0 and 1; the note is port 0
    sep #$20
    .a8
    sta apu_note
    rts

move_sprite:
    rep #$20
    .a16
    lda pad_new
    and #PAD_START
    beq @no_start
    lda #120
    sta sprite_x
    lda #112
    sta sprite_y
@no_start:
    lda pad
    and #PAD_LEFT
    beq @no_left
    lda sprite_x
    beq @no_left
    dec
    beq @left_done
    dec
@left_done:
    sta sprite_x
@no_left:
    lda pad
    and #PAD_RIGHT
    beq @no_right
    lda sprite_x
    cmp #SPRITE_MAX_X
    bcs @no_right
    inc
    inc
    sta sprite_x
@no_right:
    lda pad
    and #PAD_UP
    beq @no_up
    lda sprite_y
    cmp #SPRITE_MIN_Y + 2
    bcc @no_up
    dec
    dec
    sta sprite_y
@no_up:
    lda pad
    and #PAD_DOWN
    beq @no_down
    lda sprite_y
    cmp #SPRITE_MAX_Y
    bcs @no_down
    inc
    inc
    sta sprite_y
@no_down:
    jsr save_position
    sep #$20
    .a8
    rts

; Sprite 0 from the position; the other 127 wait below the picture.
update_sprite:
    sep #$20
    .a8
    lda sprite_x
    sta OAM_COPY + 0
    lda sprite_y
    sta OAM_COPY + 1
    stz OAM_COPY + 2            ; tile 0 (16x16: tiles 0, 1, 16, 17)
    lda #$30
    sta OAM_COPY + 3            ; priority 3, palette 0
    lda #%00000010
    sta OAM_COPY + 512          ; sprite 0 large, X bit 8 clear
    rts

; --- battery RAM ---------------------------------------------------------

load_position:
    rep #$20
    .a16
    lda #120
    sta sprite_x
    lda #112
    sta sprite_y
    lda f:SRAM
    cmp #SAVE_MAGIC
    bne @done
    lda f:SRAM + 2
    cmp #SPRITE_MAX_X + 1
    bcs @done
    tax
    lda f:SRAM + 4
    cmp #SPRITE_MAX_Y + 1
    bcs @done
    cmp #SPRITE_MIN_Y
    bcc @done
    sta sprite_y
    stx sprite_x
@done:
    sep #$20
    .a8
    rts

save_position:                  ; A 16-bit on entry
    .a16
    lda #SAVE_MAGIC
    sta f:SRAM
    lda sprite_x
    sta f:SRAM + 2
    lda sprite_y
    sta f:SRAM + 4
    rts

; --- text ------------------------------------------------------------------

; Prints the zero-terminated string at text_ptr from tilemap byte offset X.
print:
    php
    sep #$20
    .a8
    rep #$10
    .i16
    ldy #$0000
@next:
    lda (text_ptr),y
    beq @done
    cmp #$60
    bcc @upper
    sbc #$20                    ; lower case shows as upper case
@upper:
    sec
    sbc #$20
    cmp #$40
    bcc @glyph
    lda #'?' - $20
@glyph:
    sta TILEMAP,x
    lda text_attr
    sta TILEMAP + 1,x
    inx
    inx
    iny
    bra @next
@done:
    plp
    rts

.macro PRINT_AT row, col, attr, string
    .local str
    .pushseg
    .segment "RODATA"
str:
    .byte string, 0
    .popseg
    rep #$20
    .a16
    lda #.loword(str)
    sta text_ptr
    sep #$20
    .a8
    lda #attr
    sta text_attr
    ldx #((row) * 32 + (col)) * 2
    jsr print
.endmacro

ATTR_WHITE = $20                ; palette 0, priority
ATTR_YELLOW = $24               ; palette 1
ATTR_CYAN = $28                 ; palette 2

draw_static_text:
    rep #$10
    .i16
    PRINT_AT 2, 10, ATTR_YELLOW, "KORVANE DEMO"
    PRINT_AT 4, 3, ATTR_WHITE, "A SNES PROGRAM RUN BY THE"
    PRINT_AT 5, 3, ATTR_WHITE, "KORVANE RUNTIME, EVERY"
    PRINT_AT 6, 3, ATTR_WHITE, "INSTRUCTION INTERPRETED."
    PRINT_AT 9, 3, ATTR_CYAN, "D-PAD"
    PRINT_AT 9, 10, ATTR_WHITE, "MOVE THE CRAFT"
    PRINT_AT 10, 3, ATTR_CYAN, "START"
    PRINT_AT 10, 10, ATTR_WHITE, "BACK TO THE MIDDLE"
    PRINT_AT 26, 3, ATTR_WHITE, "HDMA GRADIENT - BRR TUNE"
    rts

; Rows 20-24: position, note and frame count.
update_status:
    rep #$10
    .i16
    PRINT_AT STATUS_ROW, 3, ATTR_CYAN, "X"
    sep #$20
    lda sprite_x
    ldx #(STATUS_ROW * 32 + 5) * 2
    jsr put_hex8
    PRINT_AT STATUS_ROW, 9, ATTR_CYAN, "Y"
    sep #$20
    lda sprite_y
    ldx #(STATUS_ROW * 32 + 11) * 2
    jsr put_hex8

    PRINT_AT STATUS_ROW + 2, 3, ATTR_CYAN, "NOTE"
    sep #$20
    lda apu_note
    cmp #16
    bcc @known
    lda #0
@known:
    rep #$20
    .a16
    and #$00FF
    asl
    asl
    adc #.loword(note_names)
    sta text_ptr
    sep #$20
    .a8
    lda #ATTR_YELLOW
    sta text_attr
    ldx #((STATUS_ROW + 2) * 32 + 9) * 2
    jsr print

    PRINT_AT STATUS_ROW + 4, 3, ATTR_CYAN, "FRAME"
    rep #$20
    .a16
    lda frame_count
    xba
    sep #$20
    .a8
    ldx #((STATUS_ROW + 4) * 32 + 9) * 2
    jsr put_hex8
    lda frame_count
    ldx #((STATUS_ROW + 4) * 32 + 11) * 2
    jsr put_hex8
    rts

; Two hex digits of A (8-bit) at tilemap byte offset X.
put_hex8:
    sep #$20
    .a8
    pha
    lsr
    lsr
    lsr
    lsr
    jsr hex_digit
    pla
    and #$0F
hex_digit:
    cmp #10
    bcc @digit
    adc #'A' - '0' - 10 - 1     ; carry is set
@digit:
    adc #'0' - $20
    sta TILEMAP,x
    lda #ATTR_YELLOW
    sta TILEMAP + 1,x
    inx
    inx
    rts

; --- video -----------------------------------------------------------------

clear_registers:
    sep #$20
    .a8
    rep #$10
    .i16
    ldx #$2101
@ppu:
    stz $00,x                   ; $2101-$210C
    inx
    cpx #$210D
    bne @ppu
@scroll:
    stz $00,x                   ; $210D-$2114, written twice
    stz $00,x
    inx
    cpx #$2115
    bne @scroll
    lda #$80
    sta VMAIN
    ldx #$211A
@mode7:
    stz $00,x                   ; $211A-$2120
    inx
    cpx #$2121
    bne @mode7
    ldx #$2123
@window:
    stz $00,x                   ; $2123-$2133
    inx
    cpx #$2134
    bne @window
    lda #$30
    sta CGWSEL                  ; no colour math
    lda #$E0
    sta COLDATA
    ldx #$4200
@cpu:
    stz $00,x                   ; $4200-$420D
    inx
    cpx #$420E
    bne @cpu
    lda #$FF
    sta $4201                   ; I/O port high
    rts

clear_work_ram:
    rep #$30
    .a16
    .i16
    ldx #$0000
@loop:
    stz $00,x
    inx
    inx
    cpx #$1F00                  ; up to the stack
    bne @loop
    ldx #$0000
    lda #$F0F0                  ; unused sprites sit below the picture
@oam:
    sta OAM_COPY,x
    inx
    inx
    cpx #512
    bne @oam
    sep #$20
    .a8
    rts

setup_video:
    sep #$20
    .a8
    rep #$10
    .i16
    ; All of VRAM to zero: a fixed-source DMA of 64 KB.
    stz VMADDL
    stz VMADDL + 1
    lda #$09                    ; fixed source, two registers once each
    sta DMAP0
    lda #$18
    sta BBAD0
    ldx #.loword(zero_word)
    stx A1T0
    lda #^zero_word
    sta A1B0
    ldx #$0000                  ; 0 = 65,536 bytes
    stx DAS0
    lda #$01
    sta MDMAEN

    ; Palettes: 32 background colours, then 16 for sprite palette 0.
    stz CGADD
    ldx #.loword(bg_palette)
    ldy #bg_palette_end - bg_palette
    lda #$22
    jsr dma_to_b
    lda #128
    sta CGADD
    ldx #.loword(obj_palette)
    ldy #obj_palette_end - obj_palette
    lda #$22
    jsr dma_to_b

    ; Font at VRAM word $1000, sprite tiles at $4000 and $4100.
    ldx #.loword(font_tiles)
    ldy #$1000
    lda #$00
    jsr dma_to_vram_size_1k
    ldx #.loword(sprite_tiles_top)
    ldy #$4000
    jsr dma_to_vram_64
    ldx #.loword(sprite_tiles_bottom)
    ldy #$4100
    jsr dma_to_vram_64

    stz BGMODE                  ; mode 0
    stz BG1SC                   ; tilemap at word 0, 32x32
    lda #$01
    sta BG12NBA                 ; BG1 characters at word $1000
    lda #$02
    sta OBSEL                   ; 8x8/16x16 sprites, characters at word $4000
    lda #$FF
    sta BG1VOFS                 ; scroll -1: output line 1 shows tile row 0
    lda #$03
    sta BG1VOFS
    lda #$11
    sta TM                      ; BG1 and sprites on the main screen
    rts

; DMA of Y bytes from bank 0 address X to B-bus register $21xx (A = xx).
dma_to_b:
    .a8
    .i16
    sta BBAD0
    stz DMAP0                   ; one register, increasing source
    stx A1T0
    stz A1B0
    sty DAS0
    lda #$01
    sta MDMAEN
    rts

dma_to_vram_64:
    .a8
    .i16
    sty VMADDL
    ldy #64
    bra dma_vram
dma_to_vram_size_1k:
    sty VMADDL
    ldy #1024
    bra dma_vram
dma_to_vram_2k:
    sty VMADDL
    ldy #2048
dma_vram:
    lda #$80
    sta VMAIN
    lda #$01                    ; two registers, $2118/$2119
    sta DMAP0
    lda #$18
    sta BBAD0
    stx A1T0
    stz A1B0
    sty DAS0
    lda #$01
    sta MDMAEN
    rts

; HDMA channel 1 writes colour 0 (the backdrop) every fourth line: mode 3
; sends $2121, $2121, $2122, $2122.
setup_hdma:
    sep #$20
    .a8
    lda #$03
    sta DMAP1
    lda #$21
    sta BBAD1
    rep #$20
    .a16
    lda #.loword(gradient_table)
    sta A1T1
    sep #$20
    .a8
    lda #^gradient_table
    sta A1B1
    lda #$02
    sta HDMAEN
    rts

; --- vertical blank ----------------------------------------------------------

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    phb
    phd
    lda #$0000
    tcd
    sep #$20
    .a8
    pha
    plb
    lda $4210                   ; acknowledge
    lda ready
    beq @out

    ; Sprites: the whole OAM copy.
    stz OAMADDL
    stz OAMADDL + 1
    stz DMAP0
    lda #$04
    sta BBAD0
    ldx #OAM_COPY
    stx A1T0
    stz A1B0
    ldx #544
    stx DAS0
    lda #$01
    sta MDMAEN

    ; The status rows of the tilemap.
    ldx #.loword(TILEMAP + STATUS_ROW * 64)
    ldy #STATUS_ROW * 32
    sty VMADDL
    ldy #STATUS_ROWS * 64
    jsr dma_vram

    ; Gradient: move one step every fourth frame.
    rep #$20
    .a16
    lda frame_count
    and #$0003
    bne @same
    lda gradient_phase
    inc
    cmp #56
    bcc @keep
    lda #$0000
@keep:
    sta gradient_phase
@same:
    lda gradient_phase
    asl
    asl
    adc gradient_phase          ; five bytes an entry
    adc #.loword(gradient_table)
    sta A1T1
    sep #$20
    .a8
    lda #$02
    sta HDMAEN

@out:
    rep #$30
    .a16
    inc frame_count
    pld
    plb
    ply
    plx
    pla
    rti

irq:
    rti

; --- sound -------------------------------------------------------------------

; Sends the sound program through the boot ROM's protocol and starts it.
upload_sound:
    sep #$20
    .a8
    rep #$10
    .i16
    ldx #$BBAA
@ready:
    cpx APUIO0                  ; the boot ROM announces itself with $AA, $BB
    bne @ready
    ldx #SPC_LOAD
    stx APUIO2                  ; destination
    lda #$01
    sta APUIO1                  ; non-zero: a block follows
    lda #$CC
    sta APUIO0
@ack:
    cmp APUIO0
    bne @ack
    ldx #$0000
@byte:
    lda sound_image,x
    sta APUIO1
    txa
    sta APUIO0                  ; low byte of the index
@echo:
    cmp APUIO0
    bne @echo
    inx
    cpx #SOUND_SIZE
    bne @byte
    ldy #spc_entry
    sty APUIO2                  ; where to start
    stz APUIO1                  ; zero: no more blocks, jump
    txa
    clc
    adc #$02                    ; any step of more than one ends the transfer
    sta APUIO0
@started:
    cmp APUIO0
    bne @started
    rts

.segment "RODATA"

zero_word:
    .word $0000

; BGR555 colours. Background palettes 0-2 hold white, yellow and cyan text;
; colour 0 of palette 0 is the backdrop, which HDMA rewrites.
bg_palette:
    .word $2800, $7FFF, $294A, $0000
    .word $0000, $03FF, $0198, $0000
    .word $0000, $7FE0, $4D00, $0000
    .word $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000
bg_palette_end:
obj_palette:
    .word $0000, $1484, $6B5A, $7D08, $7FEF, $027F, $03FF, $001F
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
obj_palette_end:

; Note names by the number the sound program reports (0 is a rest).
note_names:
    .byte "-- ", 0, "C4 ", 0, "D4 ", 0, "E4 ", 0, "F4 ", 0, "G4 ", 0, "A4 ", 0, "B4 ", 0
    .byte "C5 ", 0, "D5 ", 0, "E5 ", 0, "F5 ", 0, "G5 ", 0, "A5 ", 0, "B5 ", 0, "C6 ", 0

.include "gfx.inc"
.include "spc700.inc"
.include "sound.inc"

; --- header ------------------------------------------------------------------

.segment "HEADER"
    .byte "KORVANE DEMO         "   ; $FFC0 title, 21 bytes
    .byte $20                   ; $FFD5 LoROM
    .byte $02                   ; $FFD6 ROM, RAM and battery
    .byte $07                   ; $FFD7 128 KB
    .byte $01                   ; $FFD8 2 KB battery RAM
    .byte $01                   ; $FFD9 North America
    .byte $00                   ; $FFDA developer
    .byte $00                   ; $FFDB version
    .word $FFFF                 ; $FFDC checksum complement (fixed after linking)
    .word $0000                 ; $FFDE checksum

SNES_VECTORS reset, nmi, irq
