// A whole two-way session as a desktop companion runs it, through the
// remote-access library or the service provider: information, list, send
// (every record to the desktop), receive (records from the desktop),
// delete and finish, each step reporting what moved.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "sync/partner.h"
#include "sync/rapi_core.h"
#include "sync/sp_core.h"
#include "tools/vrdesk/desk.h"
#include "tools/vrdesk/transport.h"

namespace {

// Plays one complete session against the handheld through the chosen library and reports each step
// as lines of text. RunSession goes through open, information, list, send, receive, delete and
// finish in that order, and the first failing step closes the transport and ends the session. Each
// step feeds the next: the list becomes the send request, the first note that arrives with a body
// is changed and sent back, and the deletion picks from the records received. The session really
// alters the handheld's data, adding one note and, where the list allows, changing one and
// deleting another.
std::string Title(const ItemRecord &r) {
  return WideToUtf8(WideString(r.szTitle, r.szTitle + WideLenBounded(r.szTitle, kTitleChars)));
}

ItemRecord DesktopRecord(uint32_t id, uint32_t parent, const char *title, size_t bodyLen) {
  ItemRecord r;
  // Clears the fields not set below, pcNoteBuf among them. The body is not part of the record: the
  // caller appends it, and bodyLen must count its NUL.
  memset(&r, 0, sizeof r);
  r.dwID = id;
  r.dwParentID = parent;
  WideCopy(r.szTitle, kTitleChars, Utf8ToWide(title));
  r.dtCreated = r.dtModified = ClockNow();
  r.dwNoteLen = (uint32_t)bodyLen;
  return r;
}

}  // namespace

SessionReport RunSession(const std::string &library, uint32_t deskDbID) {
  SessionReport rep;
  std::unique_ptr<Transport> t = MakeTransport(library);
  if (!t) {
    rep.lines.push_back("unknown library " + library + " (rapi or sp)");
    return rep;
  }
  // Closes the transport and returns the report with the lines gathered so far, so the steps
  // before the failure stay visible.
  auto fail = [&](const std::string &step, const std::string &err) {
    rep.lines.push_back(step + ": FAILED: " + err);
    t->Close();
    return rep;
  };
  std::string err;
  if (!t->Open(&err)) return fail("open", err);
  rep.lines.push_back(library == "rapi" ? "open: vrrapidev.dll answers CheckRapiInvoke"
                                        : "open: vrspdev.dll serves \"Velmorin\", interface 301, main program idle");

  // Information.
  uint32_t info[3];
  if (!t->Info(deskDbID, info, &err)) return fail("information", err);
  rep.dwDatabaseID = info[0];
  rep.lines.push_back(Format("information: database %08X, desktop database %08X, %u records", info[0], info[1], info[2]));

  // List.
  std::string list;
  if (!t->List(&list, &err)) return fail("list", err);
  // The division drops an incomplete entry at the end. The copy is skipped for an empty list,
  // whose vector may have no storage.
  std::vector<ShortInfoRec> entries(list.size() / sizeof(ShortInfoRec));
  if (!entries.empty()) memcpy(entries.data(), list.data(), entries.size() * sizeof(ShortInfoRec));
  rep.dwListed = (uint32_t)entries.size();
  uint32_t byState[4] = {0, 0, 0, 0};
  // A state of 4 or more counts in the total but in none of the four groups.
  for (const ShortInfoRec &e : entries)
    if (e.wDevState < 4) byState[e.wDevState]++;
  rep.lines.push_back(Format("list: %u records (%u New, %u Changed, %u Sync, %u Children Changed), %u bytes",
                             rep.dwListed, byState[0], byState[1], byState[2], byState[3], (unsigned)list.size()));

  // Send: the desktop holds nothing yet, so it asks for every record.
  std::string request, stream;
  std::vector<bool> withBody;
  // Works on a copy of the entry, so the list keeps the desktop state it came with.
  for (ShortInfoRec e : entries) {
    e.wDeskState = kNoRecordState;
    request += Bytes(&e, sizeof e);
    // The stream does not say which records carry a body, so the handheld's choice is worked out
    // here from the same pair of states. A wrong guess would shift every record after it.
    withBody.push_back(SyncAction(e.wDeskState, e.wDevState) != kSyncActionSendWithoutBody);
  }
  if (!t->Send(request, &stream, &err)) return fail("send", err);
  std::vector<ItemRecord> got;
  size_t off = 0, bodyBytes = 0;
  ItemRecord changed{};
  std::string changedBody;
  bool haveNote = false;
  // Stops when less than a whole record is left, so fewer records than requested may be counted.
  for (size_t i = 0; i < entries.size() && off + kRecordSize <= stream.size(); i++) {
    ItemRecord r;
    memcpy(&r, stream.data() + off, kRecordSize);
    r.pcNoteBuf = nullptr;
    off += kRecordSize;
    std::string body;
    if (withBody[i]) {
      body = stream.substr(off, r.dwNoteLen);
      // Advances by what substr really gave, which is less than dwNoteLen when the stream ends
      // early, so off never passes its end.
      off += body.size();
      bodyBytes += body.size();
      rep.dwBodies++;
    }
    rep.lines.push_back(Format("  %s %u \"%s\" %s", r.bFolder ? "folder" : "note", r.dwID, Title(r).c_str(),
                               withBody[i] ? Format("%u body bytes", r.dwNoteLen).c_str() : "(body left out)"));
    // Keeps the first note that came with a body. The receive step sends a changed copy of it and
    // the delete step spares it.
    if (!r.bFolder && withBody[i] && !haveNote) {
      changed = r;
      changedBody = body;
      haveNote = true;
    }
    got.push_back(r);
  }
  rep.dwReceived = (uint32_t)got.size();
  rep.lines.push_back(Format("send: %u records came to the desktop, %u with a body (%u bytes of body)", rep.dwReceived,
                             rep.dwBodies, (unsigned)bodyBytes));

  // Receive: a new note written on the desktop, and a changed copy of the
  // first note that came with its body.
  uint32_t newId = 0x40000000u | (GetTickCount() & 0xFFFFFu);
  std::string newBody = "Written on the desktop\r\nduring a session through " + library;
  // Added before the record is made, so that newBody.size() and with it dwNoteLen include the NUL.
  newBody.push_back('\0');
  ItemRecord fresh = DesktopRecord(newId, kRootFolderID, "From the desktop", newBody.size());
  // Must equal the number of records appended to upload: the new note, and the changed one if
  // there is any.
  uint32_t count = haveNote ? 2 : 1;
  std::string upload = Bytes(&count, 4) + Bytes(&fresh, kRecordSize) + newBody;
  rep.Sent.push_back(newId);
  if (haveNote) {
    std::string body = "Changed on the desktop: " + changedBody;
    // The received body normally brings its own NUL along. "abc" plus NUL is 4 bytes, the prefix
    // 24, so 28 are sent and none is added. An empty body has no NUL and gets one here.
    if (body.back() != '\0') body.push_back('\0');
    changed.dwNoteLen = (uint32_t)body.size();
    changed.dtModified = ClockNow();
    upload += Bytes(&changed, kRecordSize) + body;
    rep.Sent.push_back(changed.dwID);
  }
  if (!t->Receive(upload, &err)) return fail("receive", err);
  std::string ids;
  for (uint32_t id : rep.Sent) ids += Format(" %u", id);
  rep.lines.push_back(Format("receive: %u records went to the handheld (ids%s)", count, ids.c_str()));

  // Delete: the last listed note that the desktop did not just change.
  uint32_t victim = 0;
  // Searches from the end of the received records, where the new note does not appear. 0 stands
  // for no victim, so if the changed note is the only one, nothing is deleted.
  for (auto it = got.rbegin(); it != got.rend() && !victim; ++it)
    if (!it->bFolder && (!haveNote || it->dwID != changed.dwID)) victim = it->dwID;
  if (victim) {
    ShortInfoRec e{0, victim, kNoRecordState, SYNC_SYNC, 0, 0};
    if (!t->Delete(Bytes(&e, sizeof e), &err)) return fail("delete", err);
    rep.dwDeleted = victim;
    rep.lines.push_back(Format("delete: record %u deleted on the handheld", victim));
  } else {
    rep.lines.push_back("delete: no note to delete");
  }

  // Finish.
  if (!t->Finish(deskDbID, &err)) return fail("finish", err);
  rep.lines.push_back(Format("finish: last synchronisation recorded with desktop database %08X", deskDbID));
  t->Close();
  // Set after every step has succeeded, and nowhere else in this function.
  rep.ok = true;
  return rep;
}
