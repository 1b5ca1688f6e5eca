#pragma once
// Types this subsystem keeps in the drawing state.
