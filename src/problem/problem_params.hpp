// Identifiers of the parameters the problem area reads.
#pragma once

namespace zelmo {

inline constexpr int kParamAdvance = 1001;           // ZLMPARAM_Advance
inline constexpr int kParamCfilemul = 1005;          // ZLMPARAM_Internal_cfilemul
inline constexpr int kParamEpMarkowitz = 1013;       // ZLMPARAM_Simplex_Tolerances_Markowitz
inline constexpr int kParamEpOpt = 1014;             // ZLMPARAM_Simplex_Tolerances_Optimality
inline constexpr int kParamEpRhs = 1016;             // ZLMPARAM_Simplex_Tolerances_Feasibility
inline constexpr int kParamSingLim = 1037;           // ZLMPARAM_Simplex_Limits_Singularity
inline constexpr int kParamRefactor = 1031;          // ZLMPARAM_Simplex_Refactor
inline constexpr int kParamRfilemul = 1033;          // ZLMPARAM_Internal_rfilemul
inline constexpr int kParamRowGrowth = 1046;         // hidden: growth step of rows
inline constexpr int kParamColGrowth = 1047;         // hidden: growth step of columns
inline constexpr int kParamNzGrowth = 1048;          // hidden: growth step of nonzeros
inline constexpr int kParamTolA = 1049;              // hidden: simplex working tolerance a
inline constexpr int kParamTolB = 1050;              // hidden: simplex working tolerance b
inline constexpr int kParamDataCheck = 1056;         // ZLMPARAM_Read_DataCheck
inline constexpr int kParamQuadGrowth = 4002;        // hidden: growth step of pending Q entries

// Largest value of ZLMPARAM_Simplex_Refactor: the automatic interval.
inline constexpr int kRefactorMax = 10000;

}  // namespace zelmo
