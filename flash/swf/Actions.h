/*
 * Declares the parsed forms of clip actions and buttons, the bit values their event and condition
 * fields use, and the opcode numbers the action interpreter recognises. Actions.cpp fills these
 * structs from tag bytes and keeps each action block as raw bytecode. The enums let callers test
 * event and condition fields with bitwise and.
 */
#pragma once

#include "flash/swf/Reader.h"
#include "flash/swf/Records.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace flash::swf {

// Clip event bits as PlaceObject2/3 stores them (read little-endian).
enum ClipEventBits : std::uint32_t {
    EvLoad = 0x1, EvEnterFrame = 0x2, EvUnload = 0x4, EvMouseMove = 0x8, EvMouseDown = 0x10, EvMouseUp = 0x20,
    EvKeyDown = 0x40, EvKeyUp = 0x80, EvData = 0x100, EvInitialize = 0x200, EvPress = 0x400, EvRelease = 0x800,
    EvReleaseOutside = 0x1000, EvRollOver = 0x2000, EvRollOut = 0x4000, EvDragOver = 0x8000, EvDragOut = 0x10000,
    // ReadClipActions tests EvKeyPress to decide whether a record starts with a key code.
    EvKeyPress = 0x20000, EvConstruct = 0x40000,
};

// keyCode is set only when events includes EvKeyPress. actions holds the undecoded bytecode for
// those events.
struct ClipAction {
    std::uint32_t events = 0;
    std::uint8_t keyCode = 0;
    QByteArray actions;
};
// The clip action records of a PlaceObject2/3 (bytes after its other fields).
std::vector<ClipAction> ReadClipActions(const QByteArray& bytes, int swfVersion);

// Button transition bits of DefineButton2's condition actions.
enum ButtonCondBits : std::uint16_t {
    CondIdleToOverUp = 0x01, CondOverUpToIdle = 0x02, CondOverUpToOverDown = 0x04, CondOverDownToOverUp = 0x08,
    CondOverDownToOutDown = 0x10, CondOutDownToOverDown = 0x20, CondOutDownToIdle = 0x40, CondIdleToOverDown = 0x80,
    // CondOverDownToOverUp is the only condition ReadButton gives a plain DefineButton's action
    // block.
    CondOverDownToIdle = 0x100,
};

// The colour transform, filters and blend mode are read only for DefineButton2, and they keep
// their defaults otherwise.
struct ButtonRecord {
    std::uint8_t states = 0;  // 1 up, 2 over, 4 down, 8 hit test
    std::uint16_t characterId = 0;
    std::uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform;
    std::uint8_t blendMode = 0;
    std::vector<Filter> filters;
};

struct ButtonAction {
    std::uint16_t conditions = 0;  // ButtonCondBits; key code in bits 9..15
    QByteArray actions;
};

// trackAsMenu comes from bit 0 of DefineButton2's first byte and stays false for DefineButton.
struct Button {
    bool trackAsMenu = false;
    std::vector<ButtonRecord> records;
    std::vector<ButtonAction> actions;
};
// DefineButton (tagCode 7) or DefineButton2 (34) after the character id.
Button ReadButton(const QByteArray& body, int tagCode);

// Action codes the machine interprets.
namespace op {
// In the SWF action format, codes from 0x80 up are followed by a 16-bit length and a payload.
// Lower codes stand alone.
enum : std::uint8_t {
    End = 0x00, NextFrame = 0x04, PrevFrame = 0x05, Play = 0x06, Stop = 0x07, ToggleQuality = 0x08, StopSounds = 0x09,
    Add = 0x0A, Subtract = 0x0B, Multiply = 0x0C, Divide = 0x0D, Equals = 0x0E, Less = 0x0F, And = 0x10, Or = 0x11,
    Not = 0x12, StringEquals = 0x13, StringLength = 0x14, StringExtract = 0x15, Pop = 0x17, ToInteger = 0x18,
    GetVariable = 0x1C, SetVariable = 0x1D, SetTarget2 = 0x20, StringAdd = 0x21, GetProperty = 0x22, SetProperty = 0x23,
    CloneSprite = 0x24, RemoveSprite = 0x25, Trace = 0x26, StartDrag = 0x27, EndDrag = 0x28, StringLess = 0x29,
    Throw = 0x2A, CastOp = 0x2B, ImplementsOp = 0x2C, FSCommand2 = 0x2D, RandomNumber = 0x30, MBStringLength = 0x31,
    CharToAscii = 0x32, AsciiToChar = 0x33, GetTime = 0x34, MBStringExtract = 0x35, MBCharToAscii = 0x36,
    MBAsciiToChar = 0x37, Delete = 0x3A, Delete2 = 0x3B, DefineLocal = 0x3C, CallFunction = 0x3D, Return = 0x3E,
    Modulo = 0x3F, NewObject = 0x40, DefineLocal2 = 0x41, InitArray = 0x42, InitObject = 0x43, TypeOf = 0x44,
    TargetPath = 0x45, Enumerate = 0x46, Add2 = 0x47, Less2 = 0x48, Equals2 = 0x49, ToNumber = 0x4A, ToString = 0x4B,
    PushDuplicate = 0x4C, StackSwap = 0x4D, GetMember = 0x4E, SetMember = 0x4F, Increment = 0x50, Decrement = 0x51,
    CallMethod = 0x52, NewMethod = 0x53, InstanceOf = 0x54, Enumerate2 = 0x55, BitAnd = 0x60, BitOr = 0x61,
    BitXor = 0x62, BitLShift = 0x63, BitRShift = 0x64, BitURShift = 0x65, StrictEquals = 0x66, Greater = 0x67,
    StringGreater = 0x68, Extends = 0x69, GotoFrame = 0x81, GetURL = 0x83, StoreRegister = 0x87, ConstantPool = 0x88,
    WaitForFrame = 0x8A, SetTarget = 0x8B, GoToLabel = 0x8C, WaitForFrame2 = 0x8D, DefineFunction2 = 0x8E, Try = 0x8F,
    With = 0x94, Push = 0x96, Jump = 0x99, GetURL2 = 0x9A, DefineFunction = 0x9B, If = 0x9D, Call = 0x9E,
    GotoFrame2 = 0x9F,
};
}  // namespace op

}  // namespace flash::swf
