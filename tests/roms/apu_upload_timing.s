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
.include "apu_boot.inc"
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

    IPL_WAIT_READY
    MARK $0106
    lda #1
    sta $0000
    IPL_BLOCK_START SPC_DEST
    MARK $010C
    lda #2
    sta $0000
    IPL_SEND upload_data, UPLOAD_BYTES
    MARK $0112
    lda #3
    sta $0000
    ; Jump to the uploaded bytes' first address, a BRA to itself.
    IPL_JUMP SPC_DEST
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
