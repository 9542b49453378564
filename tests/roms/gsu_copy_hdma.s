; A SuperFX frame buffer copied to VRAM while HDMA blanks the screen.
;
; The GSU plots colour (x + 2y) into every pixel of its screen (SCMR colour
; mode and height from the configuration byte). The CPU waits for STOP and
; for an NMI, then starts HDMA channel 1 writing $2100 on every line:
; forced blank for 19 lines, the display on for 185, then forced blank
; again. Each frame it spins on the V counter ($2137, $213D twice) until
; line 205 and writes $03 to $420B: channel 0 copies one piece of the GSU's
; RAM (64 bytes a line of the screen: 8, 10 or 12 KiB) to VRAM by words,
; and channel 1, the one running HDMA, is started as well with its count
; at 0 (65,536 bytes). On the console HDMA's first line ends channel 1's
; transfer before it moves a byte, and the copy runs from HDMA's forced
; blank through vblank into the next frame's forced-blank lines. The pieces
; in turn fill VRAM (one for 2bpp, two for 4bpp, four for 8bpp).
;
; BG1 shows the characters in the GSU's column order (map at $6000, tile
; 800 blank); output line 20 shows the GSU's row 0.
;
;   $7E:0100  configuration, set before the first frame: bits 0-1 the
;             colour mode (0 2bpp, 1 4bpp, 3 8bpp), bits 2-3 the height
;             (0 128, 1 160, 2 192 lines)
;   $7E:0110  u16 the line on which the last copy ended ($2137 after $420B;
;             bits 9-15 open bus)
;   $7E:0112  u16 channel 1's A address after the last copy ($4312)
;   $7E:0114  u16 channel 1's count after the last copy ($4315)
;   $7E:0116  u16 channel 0's count after the last copy
;   $7E:0118  u16 copies made
;   $7E:011A  u16 the line on which the last copy started
;   $7E:011C  u16 the H counter (dots) read with END_LINE
;   $7E:0120  $A5 once the GSU stopped and the copies began
.p816
.smart
.include "header.inc"
.include "init.inc"
.include "gsu.inc"
.include "ppu_util.inc"

CONFIG      = $0100
END_LINE    = $0110
CH1_ADDRESS = $0112
CH1_COUNT   = $0114
CH0_COUNT   = $0116
COPIES      = $0118
START_LINE  = $011A
END_DOT     = $011C
STARTED     = $0120

.segment "ZEROPAGE"
scmr:       .res 1      ; colour mode and height bits
bgmode:     .res 1
copies:     .res 1      ; pieces that make the screen
piece:      .res 2      ; the next piece
rows:       .res 2      ; character rows: height / 8
height:     .res 2
size:       .res 2      ; bytes of one piece
tile:       .res 2
offset:     .res 2
gsu_pc:     .res 1      ; R15 high byte for the start

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100               ; forced blank
    stz $4200
    stz $420C

    ; The configuration.
    lda CONFIG
    and #$03
    sta scmr                ; colour mode
    tax
    lda gsu_bgmode,x
    sta bgmode
    lda pieces,x
    sta copies
    lda CONFIG
    lsr a
    lsr a
    and #$03
    tax
    lda scmr
    ora gsu_scmr_height,x
    sta scmr
    rep #$20
    .a16
    txa
    and #$0003
    asl a
    asl a
    clc
    adc #16
    sta rows                ; 16, 20 or 24
    asl a
    asl a
    asl a
    sta height              ; 128, 160 or 192
    xba                     ; x 256
    lsr a
    lsr a                   ; x 64
    sta size
    stz piece
    sep #$20
    .a8

    ; VRAM cleared.
    rep #$10
    .i16
    VRAM_CLEAR zero

    ; BG1 in the mode of the colour depth: characters at $0000, map at
    ; $6000, VOFS -20.
    lda bgmode
    sta $2105
    BG1_ALONE $6000, $03EC

    ; The map: tile (column x rows + row) where the screen has a row, the
    ; blank tile 800 below it.
    rep #$20
    .a16
    lda #$6000
    sta $2116
    ldy #$0000
@map_row:
    sty tile
    ldx #32
@map_column:
    cpy rows
    bcc @in_screen
    lda #800
    bra @put
@in_screen:
    lda tile
@put:
    sta $2118
    lda tile
    clc
    adc rows
    sta tile
    dex
    bne @map_column
    iny
    cpy #32
    bne @map_row

    sep #$20
    .a8
    CGRAM_INDEX_COLOURS

    ; The GSU plots the screen; R3 holds the height.
    lda height
    sta $3006
    lda height + 1
    sta $3007
    GSU_INSTALL
    GSU_START $01, gsu_plot_screen, gsu_pc

    ; HDMA channel 1: $2100 from the table, its DMA count 0.
    stz $4310
    stz $4311
    ldx #.loword(blank_table)
    stx $4312
    lda #^blank_table
    sta $4314
    ldx #$0000
    stx $4315

    lda #$A5
    sta STARTED
    lda #$80
    sta $4200               ; NMI on
    wai                     ; the next vblank
    lda #$02
    sta $420C

main:
    ; Channel 0: piece number `piece` of the GSU's RAM to VRAM, set before
    ; the spin so that the copy starts as soon as line 205 is seen.
    rep #$20
    .a16
    stz offset
    ldx #$0000
@offset:
    cpx piece
    beq @offset_done
    lda offset
    clc
    adc size
    sta offset
    inx
    bra @offset
@offset_done:
    lda offset
    sta $4302
    lsr a
    sta $2116
    lda size
    sta $4305
    lda #$1801              ; words to $2118/$2119
    sta $4300
    sep #$20
    .a8
    lda #$70
    sta $4304

    ; Line 205: the first line of HDMA's lower forced blank. The counter
    ; latch, then $213D twice: the line's low byte and bit 8.
    sep #$10
    .i8
    lda $213F
@wait:
    lda $2137
    lda $213D
    ldx $213D
    cmp #205
    bne @wait
    lda #$03
    sta $420B               ; channel 0 and channel 1
    rep #$10
    .i16

    BEAM_LATCH
    BEAM_STORE END_LINE, END_DOT
    rep #$20
    .a16
    lda #205
    sta START_LINE
    lda $4312
    sta CH1_ADDRESS
    lda $4315
    sta CH1_COUNT
    lda $4305
    sta CH0_COUNT
    inc COPIES
    sep #$20
    .a8
    lda piece
    inc a
    cmp copies
    bcc @next
    lda #$00
@next:
    sta piece
    jmp main

nmi:
    pha
    lda $4210
    pla
    rti

irq:
    rti

    GSU_ROUTINES scmr, gsu_pc
    GSU_TABLES

zero:
    .byte $00

pieces:
    .byte 1, 2, 2, 4

; INIDISP on every line: forced blank for 19 lines, the display for 185,
; forced blank to the end of the frame.
blank_table:
    .byte $80 | 19
    .res 19, $80
    .byte $80 | 127
    .res 127, $0F
    .byte $80 | 58
    .res 58, $0F
    .byte $80 | 21
    .res 21, $80
    .byte $00

; The GSU's program: colour (x + 2y) at every x of rows 0 to R3 - 1, colour
; 0 included (POR bit 0).
.segment "BANK1"
gsu_plot_screen:
    gsu_ibt 0, 1
    gsu_cmode
    PLOT_ROWS 0, 0

    gsu_stop
    gsu_nop

SNES_HEADER "KORVANE GSU COPY", $20, $07, $00
SNES_VECTORS reset, nmi, irq
