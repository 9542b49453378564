; NMIs counted against frames while the program does what animated demos do:
; a start-up that clears VRAM and work RAM by DMA with NMI off, then one step
; per NMI with a vblank DMA in the handler, a 16 KiB VRAM DMA from line 150
; of every fourth frame that runs on past the start of vblank, and on every
; eighth frame NMI switched off and on again inside vblank (the NMI flag is
; still set, so the NMI comes at once). A V-IRQ at line 100 counts the frames
; the beam draws, independently of the NMI.
;   $7E:0010  u16 NMI count
;   $7E:0012  u16 the line of the last NMI's entry
;   $7E:0014  u16 NMI entries outside vblank (lines 225-261; must stay 0)
;   $7E:0020  u16 steps of the main loop (one per NMI)
;   $7E:0030  u16 V-IRQ count (frames drawn since NMI went on)
;   $7E:0032  u16 main-loop steps that found more than one NMI since the
;             last one (the step was late: must stay 0)
;   $7E:0034  u16 the NMI count the main loop saw last
;   $7E:0040  $A5 once the start-up finished
.include "header.inc"
.include "init.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100               ; forced blank

    ; Clear VRAM: 64 KiB from a zero byte in ROM, fixed source.
    stz $2115
    stz $2116
    stz $2117
    lda #$09                ; fixed A address, two registers ($2118/$2119)
    sta $4300
    lda #$18
    sta $4301
    rep #$20
    .a16
    lda #.loword(zero)
    sta $4302
    stz $4305               ; 0 = 65,536 bytes
    sep #$20
    .a8
    lda #^zero
    sta $4304
    lda #$01
    sta $420B

    ; Clear work RAM $7E:0100-$7F:FFFF through the port.
    lda #$08                ; fixed A address, one register
    sta $4300
    lda #$80
    sta $4301
    rep #$20
    .a16
    lda #$0100
    sta $2181
    stz $4305
    sep #$20
    .a8
    stz $2183
    lda #$01
    sta $420B               ; $7E:0100-$7F:00FF
    sta $420B               ; $7F:0100-$7F:FFFF (the port runs on; 256 bytes spare)

    rep #$20
    .a16
    stz $0010
    stz $0012
    stz $0014
    stz $0020
    stz $0030
    stz $0032
    stz $0034
    lda #100
    sta $4209               ; V-IRQ at line 100
    sep #$20
    .a8
    lda #$0F
    sta $2100               ; display on
    lda #$A0
    sta $4200               ; NMI and V-IRQ
    lda #$A5
    sta $0040
    cli

main:
    rep #$20
    .a16
@wait:
    lda $0010
    cmp $0034
    bne @new_nmi
    wai
    bra @wait
@new_nmi:
    sec
    sbc $0034
    cmp #1
    beq @one_nmi
    inc $0032               ; more than one NMI came since the last step
@one_nmi:
    lda $0010
    sta $0034
    inc $0020
    lda $0020
    and #$0003
    bne @no_big_dma
    ; Every fourth step: from line 150, 16 KiB to VRAM (96 lines of DMA, so
    ; it ends in vblank and the NMI waits for it).
    jsr wait_line_150
    sep #$20
    .a8
    lda #$01
    sta $4310
    lda #$18
    sta $4311
    rep #$20
    .a16
    lda #$0000
    sta $4312
    lda #$4000
    sta $4315
    sep #$20
    .a8
    lda #$01
    sta $4314               ; bank $01
    lda #$02
    sta $420B
    rep #$20
    .a16
@no_big_dma:
    lda $0020
    and #$0007
    cmp #$0002
    bne main
    ; Every eighth step: NMI off before vblank, on again inside it.
    sep #$20
    .a8
    lda #$20
    sta $4200
    jsr wait_line_230
    lda #$A0
    sta $4200               ; the NMI flag is set: the NMI follows at once
    bra main

; Waits for line 150 of the display that comes next.
wait_line_150:
    php
    sep #$20
    .a8
@leave_vblank:
    jsr read_line
    .a16
    cmp #225
    sep #$20
    .a8
    bcs @leave_vblank
@poll:
    jsr read_line
    .a16
    cmp #150
    sep #$20
    .a8
    bcc @poll
    plp
    rts

; Waits for line 230 of the vblank that comes next.
wait_line_230:
    php
    sep #$20
    .a8
@leave_vblank:
    jsr read_line
    .a16
    cmp #225
    sep #$20
    .a8
    bcs @leave_vblank
@poll:
    jsr read_line
    .a16
    cmp #230
    sep #$20
    .a8
    bcc @poll
    plp
    rts

; A16 = the beam's line, read through the counter latch. Call with A 8-bit.
read_line:
    .a8
    lda $213F               ; reset the counter read flip-flops
    lda $2137               ; latch H/V
    lda $213D
    xba
    lda $213D
    and #$01
    xba
    rep #$20
    .a16
    rts

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    phy
    phb
    phd
    pea $0000
    pld
    sep #$20
    .a8
    lda #$00
    pha
    plb
    lda $4210               ; acknowledge
    jsr read_line
    .a16
    sta $0012
    cmp #225
    bcs @line_ok
    inc $0014
@line_ok:
    ; 4 KiB to VRAM in vblank, as a step of an animation would.
    sep #$20
    .a8
    lda #$01
    sta $4320
    lda #$18
    sta $4321
    rep #$20
    .a16
    lda #$0000
    sta $4322
    lda #$1000
    sta $4325
    sep #$20
    .a8
    lda #$01
    sta $4324
    lda #$04
    sta $420B
    rep #$30
    .a16
    .i16
    inc $0010
    pld
    plb
    ply
    plx
    pla
    rti

irq:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    lda $4211               ; acknowledge TIMEUP
    rep #$20
    .a16
    inc $0030
    pla
    rti

zero:
    .byte $00

SNES_HEADER "KORVANE NMI COUNT", $20, $07, $00
SNES_VECTORS reset, nmi, irq
