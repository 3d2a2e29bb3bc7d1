// The password dialog (3008) and the commands of encrypted notes: the
// "Security" toggle on one note and "Forget Password". The stored format,
// the check and the remembered password are app/crypto/encrypted_note.h;
// opening and saving an encrypted note are LoadNoteToEditor and
// SaveEditorNote. Win32 only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/text.h"

// Shows the modal password dialog owned by the main window in `mode`
// (PASSWORD_MODE_ENCRYPT asks for a new password twice; _READ and _CANCEL
// ask once and verify it against expectedCheck, the note's password check).
// True when the user confirmed a valid password, which is then the
// remembered one; false when cancelled.
bool AskPassword(int mode, const WideChar *expectedCheck);

// The "Security" command on note `id`: refuses folders ("Cannot encrypt
// folders!") and notes without a body ("Note is empty!"), asks for a new
// password to encrypt or for the note's password to decrypt, rewrites the
// stored body, and shows the result in the preview (its placeholder after an
// encryption, the text after a decryption). CurNoteInfo takes the note's new
// attributes, states and check. Returns true with *pAttributes the new
// attribute bits when the note was switched and written.
bool ToggleNoteEncryption(uint32_t id, uint32_t *pAttributes);

// "Forget Password": the remembered password is wiped; an encrypted note in
// the preview gives way to its placeholder.
void ForgetPassword();
