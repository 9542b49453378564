; LZ77 graphics decompressed by the CPU into the second work-RAM bank, then
; copied to VRAM by DMA from there.
;
; The stream in bank 1 is a list of tokens: T below $80, a literal run of
; T + 1 bytes that follow; T from $80, a copy of (T AND $7F) + 3 bytes from
; the distance in the next two bytes (low first) back in the output, byte by
; byte, so a distance shorter than the length repeats the pattern; distance
; 0 ends the stream. Literals go out through the work-RAM port ($2180 from
; $7F:0000); copies are MVN in bank $7F. The output: 16 KiB of 4bpp
; characters at $7F:0000, a 32x32 map at $7F:4000.
;
; Then, by the configuration byte:
;   0  under forced blank: the map and the characters by DMA from $7F, the
;      display on
;   1  the map under forced blank, the display on, then at the first NMI the
;      characters by DMA from $7F with the display on: VRAM takes only the
;      bytes written before the beam leaves vblank
;
; BG1 (mode 1, 4bpp): characters at $0000, map at $7800; CGRAM colour i = i.
;
;   $7E:0100  configuration, set before the first frame
;   $7E:0110  u16 line, u16 dot (H counter) read just before the characters'
;             $420B
;   $7E:0114  u16 line, u16 dot read just after it
;   $7E:0120  $A5 once the picture is up
.p816
.smart
.include "header.inc"
.include "init.inc"
.include "ppu_util.inc"

CONFIG     = $0100
START_LINE = $0110
START_DOT  = $0112
END_LINE   = $0114
END_DOT    = $0116
DONE       = $0120

.segment "ZEROPAGE"
count:      .res 2
in_ptr:     .res 2
out_ptr:    .res 2
distance:   .res 2
copied:     .res 1          ; the NMI's copy is made

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100               ; forced blank
    stz $4200
    stz copied

    jsr decompress

    ; VRAM cleared, BG1, the palette.
    VRAM_CLEAR zero
    lda #$01
    sta $2105
    BG1_ALONE $7800, $03FF    ; VOFS -1: line 1 shows row 0
    CGRAM_INDEX_COLOURS

    ; The map from $7F:4000.
    ldx #$7800
    stx $2116
    ldx #$4000
    ldy #$0800
    jsr dma_from_7f

    lda CONFIG
    bne @in_vblank
    ; Configuration 0: the characters under forced blank.
    jsr copy_characters
    lda #$0F
    sta $2100
    lda #$A5
    sta DONE
    bra @idle
@in_vblank:
    lda #$0F
    sta $2100               ; the display on
    lda #$80
    sta $4200               ; NMI on
@idle:
    wai
    bra @idle

; The characters from $7F:0000 to VRAM $0000, the beam latched just before
; the $420B write and just after the transfer.
copy_characters:
    ldx #$0000
    stx $2116
    stx $4302
    ldy #$4000
    sty $4305
    lda #$7F
    sta $4304
    ldx #$1801
    stx $4300
    BEAM_LATCH
    lda #$01
    sta $420B
    BEAM_STORE START_LINE, START_DOT
    BEAM_LATCH
    BEAM_STORE END_LINE, END_DOT
    rts

; Y bytes from $7F:X to VRAM by words on channel 0 (8-bit A, 16-bit index).
dma_from_7f:
    stx $4302
    sty $4305
    lda #$7F
    sta $4304
    ldx #$1801
    stx $4300
    lda #$01
    sta $420B
    rts

nmi:
    rep #$30
    pha
    phx
    phy
    sep #$20
    .a8
    lda $4210
    lda copied
    bne @done
    inc copied
    jsr copy_characters
    lda #$A5
    sta DONE
@done:
    rep #$30
    .a16
    ply
    plx
    pla
    rti

irq:
    rti

; ---- The decompressor (8-bit A, 16-bit index) ----------------------------------
decompress:
    .a8
    .i16
    phb
    lda #^lz_stream
    pha
    plb                     ; the stream's bank
    ldx #$0000
    stx out_ptr
    stx $2181
    lda #$01
    sta $2183               ; the port at $7F:0000
    ldy #.loword(lz_stream)
@token:
    lda a:$0000,y
    iny
    cmp #$80
    bcs @copy
    ; A literal run of A + 1 bytes.
    rep #$20
    .a16
    and #$007F
    inc a
    sta count
    clc
    adc out_ptr
    sta out_ptr
    sep #$20
    .a8
@literal:
    lda a:$0000,y
    iny
    sta $2180
    rep #$20
    .a16
    dec count
    sep #$20
    .a8
    bne @literal
    bra @token
@copy:
    rep #$20
    .a16
    and #$007F
    clc
    adc #3
    sta count
    lda a:$0000,y
    sta distance
    iny
    iny
    lda distance
    beq @end
    sty in_ptr
    ; MVN $7F <- $7F: X source, Y destination, A bytes - 1; one byte at a
    ; time from the lowest, so a copy shorter than its distance repeats.
    lda out_ptr
    tay
    sec
    sbc distance
    tax
    lda count
    dec a
    .byte $54, $7F, $7F     ; MVN $7F,$7F (it leaves the data bank at $7F)
    sty out_ptr
    ldy in_ptr
    sep #$20
    .a8
    lda #^lz_stream
    pha
    plb
    ldx out_ptr
    stx $2181               ; the port after the copy ($2183 stays 1)
    bra @token
@end:
    sep #$20
    .a8
    plb
    rts

zero:
    .byte $00

; ---- The stream ----------------------------------------------------------------
.segment "BANK1"
lz_stream:
    ; 4 KiB of characters as 32 literal runs of 128 bytes.
    .repeat 32, r
    .byte 127
    .repeat 128, i
    .byte <(((r * 128 + i) * 13) + ((r * 128 + i) >> 5) * 7 + ((r * 128 + i) >> 9) * 3)
    .endrep
    .endrep
    ; 94 copies of 128 bytes from 4 KiB back: characters 128-503 repeat
    ; 0-375.
    .repeat 94
    .byte $80 | (128 - 3), <4096, >4096
    .endrep
    ; 256 bytes of overlapping copies: the last byte 130 times, then the
    ; last three bytes over and over.
    .byte $80 | (130 - 3), 1, 0
    .byte $80 | (126 - 3), 3, 0
    ; The map: words 0-511 as literal runs, then copied from 1 KiB back.
    .repeat 8, r
    .byte 127
    .repeat 64, i
    .word r * 64 + i
    .endrep
    .endrep
    .repeat 7
    .byte $80 | (130 - 3), <1024, >1024
    .endrep
    .byte $80 | (114 - 3), <1024, >1024
    .byte $80, 0, 0         ; the end

SNES_HEADER "KORVANE LZ77 WRAM DMA", $20, $07, $00
SNES_VECTORS reset, nmi, irq
