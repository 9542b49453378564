; Times an upload through the SPC700's boot program, the way a game's
; start-up sends its sound driver: the usual handshake loop, one byte per
; round trip, with the NMI on from reset.
;
; Each mark holds the NMI count (u16), then the latched line and dot (u16
; each) of one moment, read so that no NMI falls between count and latch:
;   $0100 the first instruction after reset
;   $0106 $AA/$BB seen on ports 0/1
;   $010C the $CC kick echoed
;   $0112 the last of UPLOAD_BYTES bytes echoed
;   $0118 the jump acknowledged
; $0000 stage: 1 ready seen, 2 block started, 3 bytes sent, 4 done
; $0010 NMI count (u16)
.include "header.inc"
.include "init.inc"
.include "ppu_util.inc"
.p816
.smart

UPLOAD_BYTES = 4096
SPC_DEST = $0400
NMI_COUNT = $0010

.macro MARK slot
    .local again
again:
    ldy NMI_COUNT
    BEAM_LATCH
    cpy NMI_COUNT
    bne again
    sty slot
    BEAM_STORE slot + 2, slot + 4
.endmacro

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    stz NMI_COUNT
    stz NMI_COUNT + 1
    lda #$80
    sta $4200               ; NMI on
    MARK $0100
    stz $0000

    rep #$20
    .a16
@wait_ready:
    lda $2140
    cmp #$BBAA
    bne @wait_ready
    sep #$20
    .a8
    MARK $0106
    lda #1
    sta $0000

    lda #<SPC_DEST
    sta $2142
    lda #>SPC_DEST
    sta $2143
    lda #$01
    sta $2141
    lda #$CC
    sta $2140
@wait_cc:
    cmp $2140
    bne @wait_cc
    MARK $010C
    lda #2
    sta $0000

    ; The bytes: data on port 1, the index on port 0, then wait for the
    ; index to come back.
    ldx #$0000
@next_byte:
    lda upload_data,x
    sta $2141
    txa
    sta $2140
@wait_echo:
    cmp $2140
    bne @wait_echo
    inx
    cpx #UPLOAD_BYTES
    bne @next_byte
    MARK $0112
    lda #3
    sta $0000

    ; Jump to the uploaded bytes' first address: a RET there ($6F) would
    ; be wrong with an empty stack, so the first byte is a BRA to itself.
    lda #<SPC_DEST
    sta $2142
    lda #>SPC_DEST
    sta $2143
    stz $2141
    lda #(<UPLOAD_BYTES) + 2
    sta $2140
@wait_jump:
    cmp $2140
    bne @wait_jump
    MARK $0118
    lda #4
    sta $0000
@idle:
    wai
    bra @idle

NMI_COUNTER_KEEP_A NMI_COUNT

irq:
    rti

; The upload: a BRA to itself first (the program it jumps to), then a
; pattern.
upload_data:
    .byte $2F, $FE
    .repeat UPLOAD_BYTES - 2, i
    .byte <(i * 7 + 3)
    .endrepeat

SNES_HEADER "KORVANE APU UPLOAD", $20, $07, $00
SNES_VECTORS reset, nmi, irq
