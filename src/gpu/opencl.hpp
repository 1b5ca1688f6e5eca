#pragma once
// The OpenCL renderer: fractal rows of the methods with a formula text are
// iterated on an OpenCL device, one work item per pixel, instead of pixel by
// pixel on the host.
//
// The program talks to the ICD loader (libOpenCL) through the OpenCL 1.1 C
// interface. Start-up lists the devices, opens a context and a queue on the
// chosen one and makes the buffers; each image builds its kernel from the
// formula compiler's source; each row is launched into one of two buffer
// sets while the previous row is read back and drawn.
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 110
#endif
#include <CL/cl.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/state.hpp"

using ClInfo = DrawState::ClInfo;
using ClDevice = DrawState::ClDevice;
using ClSlot = DrawState::ClSlot;

struct ClPlatform {
  cl_platform_id id = nullptr;
  std::string name, vendor, version, profile, extensions;
};

// ---- binding: query routines and checked calls ------------------------------
// The checked calls carry the names of the OpenCL functions they wrap; they
// live in this namespace so that they do not collide with the C interface.
namespace vcl {

// All platforms with their descriptions; empty when none can be listed.
std::vector<ClPlatform> clGetPlatforms();
// All devices of a platform (every type), each with the keys that could be read.
std::vector<ClDevice> clGetDevices(cl_platform_id platform);
// work_group_size, compile_work_group_size, local_mem_size,
// preferred_work_group_size_multiple and private_mem_size of a kernel.
std::vector<ClInfo> clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device);
// The entry of that key, or null.
const ClInfo* findInfo(const std::vector<ClInfo>& info, std::string_view key);

// A result that is not CL_SUCCESS stops the run with "OpenCL error code:",
// a tab and the code. Returns the result.
cl_int CHK(cl_int x);

// Calls that stop the run with "<function>: <code>" when they fail.
cl_int clFinish(cl_command_queue queue);
cl_int clFlush(cl_command_queue queue);
cl_int clReleaseMemObject(cl_mem obj);
cl_int clReleaseProgram(cl_program program);
cl_int clReleaseKernel(cl_kernel kernel);
cl_int clReleaseCommandQueue(cl_command_queue queue);
cl_int clReleaseContext(cl_context context);
cl_int clSetKernelArgRaw(cl_kernel kernel, cl_uint index, size_t size, const void* value);
// Passes the value's own size and address.
template <class T>
cl_int clSetKernelArg(cl_kernel kernel, cl_uint index, const T& value) {
  return clSetKernelArgRaw(kernel, index, sizeof(T), &value);
}
cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size);
cl_kernel clCreateKernel(cl_program program, const char* name);
// One launch without events. The dimension is that of global_sizes; offsets
// (null: none) and local sizes must have the same. deviceLimit (the device's
// max_work_group_size) only goes into the failure message.
cl_int clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, const std::vector<size_t>* global_offsets,
                              const std::vector<size_t>& global_sizes, const std::vector<size_t>& local_sizes,
                              double deviceLimit);

}  // namespace vcl

// ---- division of a row into jobs --------------------------------------------
struct ClWorkSizes {
  double wku = 0, scrpart = 0, calcsize = 0, NumJobs = 0, leftover = 0;
  size_t worksize = 0, scrsize = 0;  // local and global size of a full job
};
// kernelLimit: the kernel's work_group_size (0: the query gave none);
// deviceLimit: the device's max_work_group_size; half: the image is split into
// parts or written as text (a part is half a row and two pixels).
ClWorkSizes clWorkSizes(double kernelLimit, double deviceLimit, double screensize, bool half);

// ---- the renderer ------------------------------------------------------------
// Reads the "-gpu" options of arguments 6 to 40: "-gpu<n>" device n, "-gpu"
// device 1, "-gpuall" every image part its own device. Any of them sets UseCL.
void clGpuOptions(DrawState& S);
// Points of a row computed on the device: the canvas width.
double clRowWidth(const DrawState& S);
// Start-up with UseCL set: device list, device choice, context, queue, host
// arrays and buffers. When no device, context or queue can be had it says so
// and switches UseCL off; the run then stays on the host.
void clStartup(DrawState& S);
// The device index of this process (devidx, or the part's device with "-gpuall").
int clDeviceIndex(const DrawState& S);
// The pragma line that opens a kernel computing in double.
extern const char* const kFp64Pragma;
// A kernel text with its single-precision types (float, float2, and so the
// casts (float2)) written as double and its single-precision constants
// (0.0f) as double constants, the cl_khr_fp64 pragma line first; nothing
// else changes.
std::string kernelDoubleText(const std::string& source);
// A double kernel with the host's early-inside test after each step (its
// values in input[14..17]: maxit, bail, minit, 1 when the test is on): a
// point declared inside stops with the limit count, as on the host.
std::string kernelEarlyText(const std::string& source);
// Whether the device of the run computes in double: it has cl_khr_fp64 and
// -clfloat was not given.
bool clUsesDouble(const DrawState& S);
// The kernel of the image for the device: the formula compiler's source, in
// its double form where the device computes in double.
std::string clKernelText(const DrawState& S);
// Whether the rows of the current image go to the device: OpenCL on, a
// fractal with a formula text (or a user formula), no recolouring.
bool clWanted(const DrawState& S);
// Whether this image's rows stay on the processor although a device is open
// (a processor device and a formula the processor's lanes run faster).
bool clLeaveToProcessor(DrawState& S);
// Set-up of an image whose rows go to the device: input block, kernel build
// when due (the formula compiler's source), work sizes, ".fract" value file,
// then one point step and the first buffer set.
void clImageBegin(DrawState& S);
// Builds the kernel from source and prepares the jobs (releases the previous
// program and kernels first). A build failure prints the build log and stops
// the run with "\n clBuildProgram: <code>".
void clBuildKernels(DrawState& S, const std::string& source);
// The slots of the rows in flight (clTileRows of them): each its input block,
// result buffers (made once) and a kernel of the current program with its
// arguments.
void clMakeSlots(DrawState& S);
// The input block from the state (row values included).
void clFillInput(DrawState& S);
// Starts the rows of an image: buffer set 0, no row launched yet.
void clRowsBegin(DrawState& S);
// One row: its input block into the next free slot, launch, b from the
// method's y operation. When the tile of rows is full, every row of it is
// read back and drawn (clDrawRows).
void clRow(DrawState& S);
// Waits for the first `rows` rows in flight and draws (or writes) each at its
// row b; the rows after them move to the front.
void clDrawRows(DrawState& S, int rows);
// Draws (or writes) the read-back row of slot s at row b: the skip rule and
// the colours of the host's image pass.
void FractClLine(DrawState& S, int s);
// After the image's last row: draws the rows still in flight and closes the
// value file.
void clImageEnd(DrawState& S);
// An image given up half way (its method failed): waits for the device and
// closes the value file; no row is drawn.
void clImageAbandon(DrawState& S);
// After the last image: kernels, program, buffers, queue and context.
void clRelease(DrawState& S);

// The text form of a point in text parts and value files: count, real and
// imaginary part, each cut to four decimals when below 64 in magnitude
// (cut = text output), "nan" written as 0, exponent forms above 10^6 in
// magnitude as +-999999; ends with a blank.
std::string clPointText(double colorf, double abs, double ord, bool cut);
