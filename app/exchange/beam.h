// The infrared beam: the items selected in the main list, exported into the
// program's temporary file, pushed over OBEX under the name "vr_notes.txt"
// to the first device in range, with the progress window showing the stage.
// Win32; the sockets are our layer's IrDA sockets (platform/ce/ce_irda.h).
#pragma once

#include <windows.h>

#include <cstdint>

// How long the beam waits for each answer of the receiving device before it
// gives up with "recv failed" (the socket layer's time-out error): a device
// that connected and then never answers would otherwise hold the program
// for good. 30 seconds leave a person at the other end time to accept.
extern uint32_t BeamAnswerTimeoutMs;

// Beams the main list's selection (at least one item must be selected).
// Stages: "Writing notes to file" (0), "Search for device" (25, up to 10
// tries 200 ms apart, cancellable), "Connecting to device" (50, likewise),
// "Sending file to device" (75; Cancel goes away, the transfer runs to its
// end or its first error), "Finish" (100). Socket errors show "<step>.
// Error: <code>" in a box captioned "Error" with the exclamation icon; no
// device after 10 tries reports "Device discovery failed!". Every path
// closes what it opened. True once the receiving device accepted the name
// packet, even when the data failed afterwards; false otherwise. The
// temporary file stays; the command deletes it.
bool BeamSelectedItems();

// Command 5044, "Beam": "No item was selected!" without a selection, else
// the beam, then the temporary file deleted.
void OnBeam(HWND hwnd, UINT id, UINT code, HWND control);
