// The input task: turns the keyboard, the mouse and its wheel into commands
// to scripts and into calls on the interface screens, keeps the software
// cursor, and owns the key bindings of "Actions.cfg".
#pragma once

#include "Core/PKeptText.h"
#include "Core/PTask.h"
#include "Platform/Input/DirectInput.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// One binding.
struct ActionRecord {
    // Key code of a keyboard binding, button number of a controller binding.
    std::uint8_t code = 0;
    // In the action map the binding's key field as read (a key name or the
    // button number as written); in the key slots the key name.
    std::string keyText;
    // In the action map the binding's label; in the slots the action's name.
    std::string labelText;
    BYTE bound = 0;
    BYTE controller = 0;
};

class CNInput : public IPTask {
public:
    static constexpr int kControllerButtons = 128;

    CNInput();
    ~CNInput() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CNInput"; }
    bool Start() override;
    void Update() override;
    std::int32_t GetKind() override { return 3; }

    // The cursor in screen pixels, truncated toward zero.
    void GetMousePosition(int& x, int& y) const;
    // The focus went: every key and button held is let go, each release
    // posted as any release is. A key still held when the focus comes back
    // is pressed again by the first read then.
    void LetGo();
    float CursorX() const { return m_cursorX; }
    float CursorY() const { return m_cursorY; }

    // The bindings: read, change one, write back, write and read again.
    // LoadActions returns the file reader's result and changes nothing when
    // the file cannot be read, or yields no binding of a key or a button
    // (E_FAIL; StartFault says why). A loose file that is there but does not
    // open is never taken for missing. A line that is no binding (no action
    // name, no field separator, a control byte), or a second line for an
    // action already bound, is not read, and a keyboard binding whose key the
    // game does not know leaves its action unbound: each is told on standard
    // error by its line's number as an editor shows it (a zero byte ends no
    // line there), once, the lines around it are read as ever, and the file
    // keeps every such line as it stands. They are told once the game named
    // its actions (SetGameActions), all in one message in the order of the
    // file; a game that never names them has them told as it ends.
    HRESULT LoadActions(const std::string& fileName);
    // The actions the game has, as its scripts name them. A binding of any
    // other action is read and kept as any binding is, and told with the
    // other lines the game does not use: now for the file read before, and
    // by each later read. Each such line is told once, however often the
    // file is read again.
    void SetGameActions(const std::vector<std::string>& actions);
    void SetAction(const std::string& action, const std::string& keyName);
    HRESULT SaveActions();
    // Writes the bindings and reads them back. When the write fails the
    // bindings SetAction made hold for this run (the keys take them; the
    // file keeps its own) and E_FAIL comes back.
    HRESULT UpdateActions();
    // What SaveActions writes; the application's own write at shutdown uses
    // it too. Every line of the player's file as read stays where it stood
    // with its own line end (comments, blank lines, lines not read, a
    // byte-order mark), a binding's line as written unless its action
    // changed, when it is written anew in its place; the bindings the file
    // lacks (all of them when they came from an archive) follow, in the
    // action order, ended as the file ends its lines.
    std::string ActionsText() const;
    // Whether a bindings file has been read; only then may the bindings be
    // written back over the player's file.
    bool ActionsRead() const { return m_actionsRead; }
    // Why Start refused, for the player ("Actions.cfg, the key bindings, was
    // not found"); empty when it did not.
    std::string StartFault() const;

    void SetActionsEnabled(bool enabled) { m_actionsEnabled = enabled ? 1 : 0; }
    void SetAssignKey(bool assign) { m_keyAssign = assign ? 1 : 0; }

    const ActionRecord& KeySlot(int code) const { return m_keySlots[std::size_t(code & 0xFF)]; }
    const ActionRecord& ControllerSlot(int button) const { return m_controllerSlots[std::size_t(button & 0x7F)]; }
    const std::unordered_map<std::string, ActionRecord>& ActionMap() const { return m_actionMap; }
    const std::vector<std::string>& ActionOrder() const { return m_actionOrder; }
    bool HasController() const;

    static CNInput* GetInstance() { return s_instance; }

private:
    bool OpenDevices();
    void ReleaseDevices();
    void AcquireDevices(bool active);
    void ReadMouse(bool active);
    void SetButton(int button, bool down);
    void ReadKeyboard();
    // The commands of the keys whose state differs between the previous and
    // the current key state.
    void PostKeyChanges();
    void Post(const char* category, const char* command, const std::string& params);
    // The keys take the bindings of the action map, as SetAction left them.
    void HoldBindings();
    // Tells the lines of the file last read that the game does not use.
    void TellBoundLines();
    // One binding's line.
    static std::string BindingText(const std::string& name, const ActionRecord& record);

    plat::CDirectInputDevice* m_keyboard = nullptr;
    plat::CDirectInputDevice* m_mouse = nullptr;
    plat::EventHandle m_mouseEvent = nullptr;
    BYTE m_held[3] = {0, 0, 0};
    std::int32_t m_lastRaw[3] = {0, 0, 0};
    float m_cursorX = 0;
    float m_cursorY = 0;
    std::array<BYTE, 256> m_keys{};
    std::array<BYTE, 256> m_previousKeys{};
    // Kept for the controller; nothing reads them.
    plat::DIJOYSTATE2 m_controllerState[2]{};
    std::array<ActionRecord, 256> m_keySlots;
    std::array<ActionRecord, kControllerButtons> m_controllerSlots;
    std::unordered_map<std::string, ActionRecord> m_actionMap;
    std::vector<std::string> m_actionOrder;
    // The player's file as the bindings were read from it, and for each of
    // its lines that is a binding its action and the record it read as.
    struct LineBinding {
        std::string action;
        ActionRecord read;
    };
    CPKeptText m_file;
    std::vector<LineBinding> m_lineBindings;
    bool m_actionsRead = false;
    // The game's actions once its scripts named them; the bindings last
    // read, each by its line's number; the lines told that the game does
    // not use them.
    std::unordered_set<std::string> m_gameActions;
    bool m_gameActionsKnown = false;
    std::vector<std::pair<int, std::string>> m_boundLines;
    std::string m_boundFile;
    bool m_boundLoose = false;
    std::unordered_set<std::string> m_toldLines;
    // The lines last read that are no binding, that bind an action again,
    // and that bind keys the game does not know, by line: told once the game
    // named its actions, with the bindings of any action that is not one of
    // them, all in one message in the order of the file.
    std::vector<std::pair<int, std::string>> m_boundNotBindings;
    std::vector<std::pair<int, std::string>> m_boundRepeated;
    std::vector<std::pair<int, std::string>> m_boundNoKey;
    std::string m_actionsFault; // why the last LoadActions read nothing
    bool m_devicesFault = false;
    BYTE m_actionsEnabled = 1;
    BYTE m_keyAssign = 0;

    static CNInput* s_instance;
};
