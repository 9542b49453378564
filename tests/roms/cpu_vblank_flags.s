; Flags across a vblank wait, and the system registers' open-bus bits.
;
; The NMI handler only counts and returns with RTI (after scrambling the
; flags, which RTI must undo). Each case records one byte:
;   $7E:0040  P after: BIT $4210 in the display (V from the bus's $42), WAI,
;             PHP, REP #$C3, SEP #$20, SEP #$10, PLP, PHP, PLA   -> $65
;   $7E:0041  the same with BIT $4211                           -> $65
;   $7E:0042  LDA $4210 in the display (open bus $42)           -> $42
;   $7E:0043  LDA $004210 (the bank byte $00 was last)          -> $02
;   $7E:0044  LDA $4211 with no timer IRQ                       -> $42
;   $7E:0045  P after SEP #$C1 and a WAI (the NMI in between)   -> $E5
;   $7E:0046  the same in emulation mode                        -> $F5
;   $7E:0047  P after REP #$C2 and a WAI (V stays clear)        -> $25
;   $7E:0010  u16 NMI count
;   $7E:004F  $A5 when every case ran
.include "header.inc"
.include "init.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    rep #$20
    .a16
    stz $0010
    stz $0040
    stz $0042
    stz $0044
    stz $0046
    stz $004E
    sep #$20
    .a8
    lda #$80
    sta $4200               ; NMI on

    ; ---- case 0: the sequence with BIT $4210 --------------------------------
    jsr wait_display
    lda #$FF                ; A & $42 is not 0: Z stays clear
    sec
    sei
    bit $4210               ; N = 0 (no vblank yet), V = bit 6 of the bus
    wai
    php
    rep #$C3
    sep #$20
    sep #$10
    plp
    php
    pla
    sta $0040
    rep #$10

    ; ---- case 1: BIT $4211 ------------------------------------------------------
    jsr wait_display
    lda #$FF
    sec
    sei
    bit $4211
    wai
    php
    rep #$C3
    sep #$20
    sep #$10
    plp
    php
    pla
    sta $0041
    rep #$10

    ; ---- cases 2-4: loads of the registers ----------------------------------------
    jsr wait_display
    lda $4210
    sta $0042
    lda f:$004210
    sta $0043
    lda $4211
    sta $0044

    ; ---- case 5: V set by SEP survives the NMI --------------------------------------
    jsr wait_display
    rep #$02
    sep #$C1
    wai
    php
    pla
    sta $0045

    ; ---- case 6: the same in emulation mode -------------------------------------------
    jsr wait_display
    sec
    xce
    rep #$02
    sep #$C1
    wai
    php
    pla
    sta $0046
    clc
    xce
    rep #$10
    .i16
    ldx #$1FFF
    txs                     ; emulation mode put S into page 1
    sep #$20
    .a8

    ; ---- case 7: a clear V stays clear -------------------------------------------------
    jsr wait_display
    rep #$C2
    sec
    wai
    php
    pla
    sta $0047

    lda #$A5
    sta $004F
@done:
    wai
    bra @done

; Waits for the display part of the next frame: vblank first, then its end.
wait_display:
@in_display:
    lda $4212
    bpl @in_display
@in_vblank:
    lda $4212
    bmi @in_vblank
    rts

nmi:
    rep #$20
    .a16
    inc $0010
    sep #$20
    .a8
    clv                     ; RTI must bring back the interrupted flags
    clc
    rep #$08
    rti

irq:
    rti

SNES_HEADER "KORVANE VBLANK FLAGS", $20, $07, $00
SNES_VECTORS reset, nmi, irq
