; SuperFX plots in every colour depth, screen height and the OBJ layout,
; read back by RPIX, and through the PPU.
;
; Program A plots colour (x + 2y) into every pixel of the first lines of
; the screen, colour 0 included, then reads every pixel back with RPIX and
; counts those that differ from what it plotted. Program B (the colour
; rules) fills 128 lines with colour $FF, then plots eight bands of 16 lines
; with COLOR from x under eight POR settings (transparency, dither, high
; nibble, freeze high), starting each band from a known COLR, and sums the
; colours RPIX reads back over the 128 lines. The CPU copies the GSU's RAM
; to VRAM under forced blank and shows it on BG1 (mode 0, 1 or 3 for 2, 4
; or 8 bpp), the characters laid out as the GSU numbers them (column order
; for the three heights, the OBJ layout of 16x16 characters per 128x128
; quadrant otherwise); output line 1 shows the GSU's row 0.
;
;   $7E:0100  configuration, set before the first frame: bits 0-1 the
;             colour mode (0 2bpp, 1 4bpp, 3 8bpp), bits 2-3 SCMR's height
;             (0 128, 1 160, 2 192, 3 the OBJ layout), bit 4 POR's OBJ bit,
;             bit 5 program B, bits 6-7 the lines program A plots (0 128,
;             1 160, 2 192)
;   $7E:0110  u16 what RPIX found: pixels that differ (A), the sum (B)
;   $7E:0120  $A5 once the GSU stopped and the picture is shown
.p816
.smart
.include "header.inc"
.include "init.inc"
.include "gsu.inc"
.include "ppu_util.inc"

CONFIG      = $0100
RPIX_RESULT = $0110
DONE        = $0120
GSU_RESULT  = $FFF0         ; in the GSU's RAM
BLANK_TILE  = 1000

.segment "ZEROPAGE"
scmr:       .res 1
obj:        .res 1          ; the OBJ layout ($10 when POR's bit, $01 when SCMR's)
gsu_pc:     .res 1
rows:       .res 2          ; character rows of the column layout
lines:      .res 2          ; lines program A plots
mask:       .res 2          ; colour mask of the depth
bytes:      .res 2          ; bytes of character data copied
tile:       .res 2
tx:         .res 2

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100               ; forced blank
    stz $4200

    ; The configuration.
    lda CONFIG
    and #$03
    tax
    sta scmr
    lda gsu_bgmode,x
    sta $2105
    lda CONFIG
    lsr a
    lsr a
    and #$03
    tax
    lda scmr
    ora gsu_scmr_height,x
    sta scmr
    stz obj
    cpx #3
    bne :+
    lda #$01
    sta obj
:   lda CONFIG
    and #$10
    tsb obj
    rep #$30
    .a16
    .i16
    txa
    asl a
    asl a
    clc
    adc #16
    sta rows                ; 16, 20, 24 (28 for the OBJ layout: unused)
    lda CONFIG
    and #$00C0
    lsr a
    lsr a
    lsr a
    lsr a                   ; lines code x 4
    clc
    adc #16
    asl a
    asl a
    asl a
    sta lines               ; 128, 160 or 192
    lda CONFIG
    and #$0003
    tax
    lda masks,x
    and #$00FF
    sta mask
    ; Bytes of character data: the column layout's rows x 32 characters,
    ; or 896 characters of the OBJ layout (192 lines of it).
    lda bytes_per_char,x
    and #$00FF
    sta tile                ; bytes of one character
    lda obj
    and #$00FF
    beq @columns
    lda #896
    bra @times
@columns:
    lda rows
    asl a
    asl a
    asl a
    asl a
    asl a                   ; x 32 characters
@times:
    ldx #$0000
    stx bytes
@add:
    tax
    clc
    lda bytes
    adc tile
    sta bytes
    txa
    dec a
    bne @add

    ; VRAM cleared.
    sep #$20
    .a8
    VRAM_CLEAR zero

    ; BG1: characters at $0000, map at $7800, VOFS -1.
    BG1_ALONE $7800, $03FF

    CGRAM_INDEX_COLOURS

    ; The map.
    rep #$20
    .a16
    lda #$7800
    sta $2116
    ldy #$0000              ; ty
@map_row:
    stz tx
@map_column:
    lda obj
    and #$00FF
    beq @column_layout
    cpy #24
    bcs @blank
    ; ((ty & 16) << 5) + ((tx & 16) << 4) + ((ty & 15) << 4) + (tx & 15)
    tya
    and #$0010
    asl a
    sta tile                ; (ty & 16) << 1 ...
    lda tx
    and #$0010
    clc
    adc tile                ; ... + (tx & 16) ...
    asl a
    asl a
    asl a
    asl a                   ; ... all << 4
    sta tile
    tya
    and #$000F
    asl a
    asl a
    asl a
    asl a
    clc
    adc tile
    sta tile
    lda tx
    and #$000F
    clc
    adc tile
    bra @put
@column_layout:
    cpy rows
    bcs @blank
    ; tx x rows + ty
    lda #$0000
    ldx tx
    beq @plus_row
@times_rows:
    clc
    adc rows
    dex
    bne @times_rows
@plus_row:
    sty tile
    clc
    adc tile
    bra @put
@blank:
    lda #BLANK_TILE
@put:
    sta $2118
    inc tx
    lda tx
    cmp #32
    bne @map_column
    iny
    cpy #32
    bne @map_row

    ; The GSU: R3 lines, R4 the colour mask, R5 POR for program A.
    sep #$20
    .a8
    lda lines
    sta $3006
    lda lines + 1
    sta $3007
    lda mask
    sta $3008
    stz $3009
    lda obj
    and #$10
    ora #$01
    sta $300A
    stz $300B
    GSU_INSTALL
    lda CONFIG
    and #$20
    bne @program_b
    GSU_START ^gsu_program_a, gsu_program_a, gsu_pc
    bra @plotted
@program_b:
    GSU_START ^gsu_program_b, gsu_program_b, gsu_pc
@plotted:
    rep #$20
    .a16
    lda f:$700000 | GSU_RESULT
    sta RPIX_RESULT
    sep #$20
    .a8

    ; The GSU's RAM to VRAM.
    ldx #$0000
    stx $2116
    ldx #$1801              ; words to $2118/$2119
    stx $4300
    ldx #$0000
    stx $4302
    lda #$70
    sta $4304
    ldx bytes
    stx $4305
    lda #$01
    sta $420B

    lda #$A5
    sta DONE
    lda #$0F
    sta $2100
@idle:
    wai
    bra @idle

nmi:
    rti

irq:
    rti

    GSU_ROUTINES scmr, gsu_pc
    GSU_TABLES

zero:
    .byte $00
masks:
    .byte 3, 15, 15, 255
bytes_per_char:
    .byte 16, 32, 32, 64

; ---- The GSU's programs ------------------------------------------------------
.segment "BANK1"

; A band of 16 lines from `first`: COLR = `colr` under POR 0, then POR =
; `por` and COLOR from x.
.macro BAND first, colr, por
    gsu_ibt 0, 0
    gsu_cmode
    gsu_iwt 0, colr
    gsu_color
    gsu_iwt 0, por
    gsu_cmode
    gsu_iwt 3, first + 16
    PLOT_ROWS first, 1
.endmacro

gsu_program_a:
    gsu_from 5
    gsu_cmode               ; POR from R5: colour 0 plotted, OBJ bit
    PLOT_ROWS 0, 0
    ; RPIX: R6 counts the pixels that differ from (x + 2y) & mask.
    gsu_iwt 6, 0
    GSU_ROWS_BEGIN 0, a_row, a_column
    gsu_from 1
    gsu_add 2
    gsu_add 2
    gsu_and 4               ; R0 = (x + 2y) & mask
    gsu_to 7
    gsu_rpix                ; R7 = the pixel
    gsu_from 7
    gsu_cmp 0
    gsu_beq a_same
    gsu_nop
    gsu_inc 6
a_same:
    gsu_inc 1
    GSU_ROWS_END a_row
    gsu_sm GSU_RESULT, 6
    gsu_stop
    gsu_nop

; The colour rules: the bands by depth, then R6 = the sum of the 128 lines'
; colours as RPIX reads them.
gsu_program_b:
    gsu_iwt 0, $FF
    gsu_color
    gsu_ibt 0, 1
    gsu_cmode
    gsu_iwt 3, 128
    PLOT_ROWS 0, 2          ; colour $FF everywhere
    ; The depth: 256 colours when R4 is 255.
    gsu_iwt 0, 255
    gsu_from 4
    gsu_cmp 0
    gsu_bne b_four
    gsu_nop
    gsu_iwt 15, b_eight
    gsu_nop
b_four:
    BAND 0,   $21, $02      ; dither: 2 on odd pixels, 1 on even ones
    BAND 16,  $30, $02      ; dither: 3 on odd, the even nibble 0 plots nothing
    BAND 32,  $03, $02      ; dither: the odd nibble 0 plots nothing, 3 on even
    BAND 48,  $30, $03      ; dither with colour 0 plotted
    BAND 64,  $00, $00      ; x: a low nibble of 0 plots nothing
    BAND 80,  $A0, $08      ; freeze high: $A0 | (x & 15)
    BAND 96,  $00, $04      ; high nibble: x >> 4
    BAND 112, $5A, $06      ; dither and high nibble: 5 on odd, x >> 4 on even
    gsu_iwt 15, b_sum
    gsu_nop
b_eight:
    BAND 0,   $00, $00      ; x: colour 0 plots nothing
    BAND 16,  $50, $08      ; freeze high: $50 | (x & 15), a low nibble of 0 plots nothing
    BAND 32,  $30, $04      ; high nibble: $30 | (x >> 4)
    BAND 48,  $00, $02      ; dither has no effect in 256 colours
    BAND 64,  $70, $0A      ; dither and freeze high: $70 | (x & 15)
    BAND 80,  $00, $01      ; x, colour 0 plotted
    BAND 96,  $90, $0C      ; high nibble over freeze high: $90 | (x >> 4), low nibble tested
    BAND 112, $00, $09      ; freeze high with colour 0 plotted: x & 15
b_sum:
    gsu_iwt 6, 0
    gsu_iwt 3, 128
    GSU_ROWS_BEGIN 0, b_sum_row, b_sum_column
    gsu_to 7
    gsu_rpix
    gsu_with 6
    gsu_add 7               ; R6 += R7
    gsu_inc 1
    GSU_ROWS_END b_sum_row
    gsu_sm GSU_RESULT, 6
    gsu_stop
    gsu_nop

SNES_HEADER "KORVANE GSU PLOTS", $20, $07, $00
SNES_VECTORS reset, nmi, irq
