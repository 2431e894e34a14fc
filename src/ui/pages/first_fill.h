#pragma once

// When a list page reads its list for the first time: at once (it is the
// page the user sees first), when it is first shown (the window starts
// faster with pages it does not show yet left empty; any refresh fills them),
// or its first screenful at once and the rest on another thread (the
// projects page; the others read everything at once).
enum class FirstFill { AtOnce, WhenShown, FirstScreenful };
