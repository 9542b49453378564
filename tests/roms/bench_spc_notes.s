; Frame benchmark: a sound program on the SPC700 plays a scale on one S-DSP
; voice from a square-wave BRR sample and reports each note on port 0. The
; main loop waits for the port to change (the CPU time passes while the
; sound program runs) and counts the changes; the NMI handler colours the
; backdrop by the note over the brick and check backgrounds.
;
; Work RAM (bank $00):
;   $0000 u8 note last seen on port 0
;   $0002 u16 notes seen
;   $0004 u16 NMI count
.include "header.inc"
.include "init.inc"
.include "bench_scene.inc"
.include "spc700.inc"
.p816
.smart

note = $0000
notes_seen = $0002
nmi_count = $0004

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #$80
    sta $2100
    stz $4200
    BENCH_BG_SETUP
    lda #$03
    sta $212C               ; BG1 and BG2 on the main screen
    stz note
    stz notes_seen
    stz notes_seen+1
    stz nmi_count
    stz nmi_count+1
    jsr upload_sound
    lda #$0F
    sta $2100
    lda #$80
    sta $4200               ; NMI on
    cli

main:
@wait:
    lda $2140               ; the note being played
    cmp note
    beq @wait
    sta note
    rep #$20
    .a16
    inc notes_seen
    sep #$20
    .a8
    bra main

nmi:
    rep #$30
    .a16
    .i16
    pha
    phx
    inc nmi_count
    lda note
    and #$000F
    asl
    tax
    sep #$20
    .a8
    stz $2121
    lda note_colours,x
    sta $2122
    lda note_colours+1,x
    sta $2122               ; the backdrop shows the note
    lda $4210               ; acknowledge
    rep #$30
    .a16
    .i16
    plx
    pla
    rti

irq:
    rti

; Sends the sound program through the boot ROM's transfer protocol and
; starts it (8-bit A, 16-bit index).
upload_sound:
    .a8
    .i16
    ldx #$BBAA
@ready:
    cpx $2140               ; the boot ROM announces itself with $AA, $BB
    bne @ready
    ldx #SPC_LOAD
    stx $2142               ; destination
    lda #$01
    sta $2141               ; non-zero: a block follows
    lda #$CC
    sta $2140
@ack:
    cmp $2140
    bne @ack
    ldx #$0000
@byte:
    lda sound_image,x
    sta $2141
    txa
    sta $2140               ; low byte of the index
@echo:
    cmp $2140
    bne @echo
    inx
    cpx #SOUND_SIZE
    bne @byte
    ldy #spc_entry
    sty $2142               ; where to start
    stz $2141               ; zero: no more blocks, jump
    txa
    clc
    adc #$02                ; a step of more than one ends the transfer
    sta $2140
@started:
    cmp $2140
    bne @started
    rts

.segment "RODATA"
BENCH_BG_DATA

; BGR555 backdrop by note 0-15
note_colours:
    .word $0000, $001F, $00FF, $01FF, $03FF, $03E0, $3FE0, $7FE0
    .word $7C00, $7C1F, $5C17, $4210, $0010, $0200, $4000, $7FFF

; ---- the sound program --------------------------------------------------------
; Timer 0 at 8 kHz / 80 = 100 ticks a second; every note lasts 6 ticks.

SPC_LOAD = $0200
SPC_TICKS = $10                 ; direct page: ticks left of the current note
SPC_NOTE = $11                  ; direct page: note being played

sound_image:
.org SPC_LOAD
spc_entry:
    mov_dp_imm $F1, $30         ; timers off, clear both input-port pairs
    mov_x_imm 0
@init:                          ; (register, value) pairs until $FF
    mov_a_absx dsp_init
    cmp_a_imm $FF
    beq_ @init_done
    mov_dp_a $F2
    inc_x
    mov_a_absx dsp_init
    mov_dp_a $F3
    inc_x
    bra_ @init
@init_done:
    mov_dp_imm $FA, 80          ; timer 0: 100 Hz
    mov_dp_imm $F1, $01         ; timer 0 on
    mov_y_imm 0
    mov_dp_imm SPC_TICKS, 1
spc_main:
    mov_a_dp $FD                ; timer 0 ticks since the last read
    beq_ spc_main
    dbnz_dp SPC_TICKS, spc_main
spc_next:
    mov_a_absy scale
    cmp_a_imm $FF
    bne_ @play
    mov_y_imm 0                 ; end of the scale: from the top
    bra_ spc_next
@play:
    inc_y
    mov_dp_a SPC_NOTE
    mov_dp_imm SPC_TICKS, 6
    mov_dp_dp $F4, SPC_NOTE     ; tell the main program
    mov_a_dp SPC_NOTE
    asl_a
    mov_x_a
    dsp_write $5C, $00          ; KOF: release nothing
    mov_dp_imm $F2, $02         ; PITCH low
    mov_a_absx pitch_table - 2
    mov_dp_a $F3
    mov_dp_imm $F2, $03         ; PITCH high
    mov_a_absx pitch_table - 1
    mov_dp_a $F3
    dsp_write $4C, $01          ; KON voice 0
    jmp_abs spc_main

dsp_init:
    .byte $6C, $20              ; FLG: not muted, echo writes off
    .byte $4C, $00              ; KON
    .byte $5C, $FF              ; KOF all
    .byte $0C, $50              ; main volume
    .byte $1C, $50
    .byte $2C, $00              ; echo volume
    .byte $3C, $00
    .byte $0D, $00              ; echo feedback, voices, noise, pitch mod off
    .byte $4D, $00
    .byte $3D, $00
    .byte $2D, $00
    .byte $6D, $80              ; echo buffer out of the way
    .byte $7D, $00
    .byte $5D, >spc_directory   ; sample directory
    .byte $00, $40              ; voice 0 volume
    .byte $01, $40
    .byte $04, $00              ; source 0
    .byte $05, $DF              ; ADSR on: attack 15, decay 5
    .byte $06, $6E              ; sustain level 3, sustain rate 14
    .byte $07, $00
    .byte $5C, $00
    .byte $FF

; notes 1-15 of a major scale from C4; a 16-sample cycle plays 2 kHz at
; pitch $1000, so pitch = Hz x 2.048
pitch_table:
    .word 536, 601, 675, 715, 803, 901, 1011
    .word 1072, 1203, 1350, 1430, 1606, 1802, 2023, 2144
; up and down the scale; $FF starts again
scale:
    .byte 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    .byte 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2
    .byte $FF

    .res $0300 - *              ; the sample directory starts a page
spc_directory:
    .word spc_square, spc_square ; source 0: start, loop point
; one BRR block: shift 12, filter 0, loop and end flags; 8 high, 8 low samples
spc_square:
    .byte $C3, $77, $77, $77, $77, $99, $99, $99, $99
sound_end:
.reloc
SOUND_SIZE = sound_end - spc_entry

SNES_HEADER "KORVANE BENCH SPC", $20, $07, $00
SNES_VECTORS reset, nmi, irq
