// The background of an instance's icon, chosen from its id.

const GRADIENTS = [
  'linear-gradient(135deg, #ff5d8f, #ff7aa3)',
  'linear-gradient(135deg, #6366f1, #8b5cf6)',
  'linear-gradient(135deg, #06b6d4, #3b82f6)',
  'linear-gradient(135deg, #10b981, #14b8a6)',
  'linear-gradient(135deg, #f59e0b, #ef4444)',
  'linear-gradient(135deg, #8b5cf6, #ec4899)',
] as const;

/** Java-style string hash of the id (signed 32-bit), its absolute value picks one of six gradients. */
export function instanceGradient(id: string): string {
  let h = 0;
  for (let i = 0; i < id.length; i += 1) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return GRADIENTS[Math.abs(h) % GRADIENTS.length];
}
